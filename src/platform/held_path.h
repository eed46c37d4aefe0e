#pragma once

// A target reached from the open scan folder one name at a time, so that what
// is checked and what is moved are the same file, whatever happens to the
// paths meanwhile.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file_info.h"
#ifdef _WIN32
#include "platform/handle.h"
#else
#include "platform/directory.h"
#endif

namespace dravik::platform {

// A chain of open folders from a root folder down to the folder that holds a
// target. Each folder is opened by one name relative to the one above it,
// never through a link and never into another file system. On Windows every
// folder is held without sharing deletion, so none of them can be renamed or
// replaced by a junction while the chain lives. On Linux an open folder stops
// no rename, so only the root and the innermost folder stay open: a chain of
// any depth takes two descriptors.
class HeldPath {
 public:
  HeldPath(HeldPath&& other) noexcept;
  HeldPath& operator=(HeldPath&& other) noexcept;
  HeldPath(const HeldPath&) = delete;
  HeldPath& operator=(const HeldPath&) = delete;
  ~HeldPath();

  // Opens the folder `root` itself; a final link is refused. Errors read
  // "<root>: <cause>" (the link error unchanged).
  static Result<HeldPath> open(const std::string& root);

  // Opens the subfolder `name` of the innermost folder and holds it as well.
  // A link, a mount point or anything but a folder is refused (the link error
  // for links and mounted volumes).
  Status enter(std::string_view name);

  // The status of `name` in the innermost folder, a final link not followed,
  // with its identity. A folder or file on which a volume is mounted reads as
  // a link, as statNoFollow reports it.
  Result<FileInfo> entryStatus(std::string_view name) const;

  // The identity of the root folder, as its open handle reports it.
  const FileIdentity& rootIdentity() const { return rootIdentity_; }
  // The innermost folder's path: the root's path and the names entered.
  const std::string& path() const { return path_; }
  // How many folders are held open, the root included.
  size_t depth() const;

#ifdef _WIN32
  // The innermost folder's handle (a HANDLE), for opens relative to it.
  void* innermost() const {
    return handles_.back().get();
  }
#else
  // The innermost folder's descriptor, for calls relative to it.
  int innermost() const {
    return folders_.back().descriptor();
  }
#endif

 private:
  HeldPath() = default;

  std::string path_;
  FileIdentity rootIdentity_;
#ifdef _WIN32
  void release();
  std::vector<OwnedHandle> handles_;
#else
  std::vector<Directory> folders_;
#endif
};

}  // namespace dravik::platform
