#pragma once

// Where a walk's folders come from. The walk's scheduler opens, lists, closes
// and opens again the folders it visits only through a FolderSource, and the
// accounting counts what their listings hold, so the same scheduling and the
// same accounting serve the file system, read through open handles
// (DirectorySource, over platform::Directory), and any source that lists
// folders from memory, as an index of a volume's file table does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "platform/directory.h"
#include "platform/file_info.h"

namespace dravik {

// One folder a source holds open for a walk: a handle of the file system, or
// the folder's place in an index. Closed when it is destroyed.
class OpenFolder {
 public:
  virtual ~OpenFolder() = default;

  // The whole listing, with each entry's type, size, time, index and count of
  // names where the source knows them; a failure part way drops what was read.
  virtual Status list(platform::Listing& out) const = 0;
  // What it was when opened: a folder opened again must be this one.
  virtual const FileIdentity& identity() const = 0;
  // The folder on the file system, for what the accounting reads beyond the
  // listing: the folder's own status, a link's target, a build tree's cache,
  // a Trash's records. A source that lists from elsewhere opens it when it is
  // asked for, or gives one that is not open, from which every read fails, so
  // that what needs it counts as unread.
  virtual const platform::Directory& directory() const = 0;
  // The space the folder itself takes on the disk, as its source counts it.
  virtual int64_t diskSize() const = 0;
};

// Opens the folders of one walk below its scan folder, which stays open, held
// by the caller, for the whole walk.
class FolderSource {
 public:
  virtual ~FolderSource() = default;

  // The scan folder.
  virtual const OpenFolder& root() const = 0;
  // Opens the subfolder `name` of `parent`, whose listing gave it the index
  // `id` (0 where it gave none). Fails with ErrorKind::exhausted while no
  // more can be open at once: closing some lets the caller try again.
  virtual Result<std::unique_ptr<OpenFolder>> openChild(const OpenFolder& parent,
                                                        std::string_view name,
                                                        uint64_t id) const = 0;
  // Opens again a folder closed to hold fewer open at once, as
  // platform::Directory::reopen does: from `descendant`, `levelsUp` levels
  // below it (null when that is closed too), or from `ancestor`, an open
  // folder above it, through the names `below`. Only the folder that had
  // `expected` as its identity is accepted.
  virtual Result<std::unique_ptr<OpenFolder>> reopen(const OpenFolder* descendant, size_t levelsUp,
                                                     const OpenFolder& ancestor,
                                                     std::string_view below,
                                                     const FileIdentity& expected) const = 0;
  // A second hold on an open folder, so that two threads can each open its
  // subfolders and close their own hold when done.
  virtual Result<std::unique_ptr<OpenFolder>> duplicate(const OpenFolder& folder) const = 0;
  // How many more folders it could hold open now; a walk takes a share of it
  // as its budget.
  virtual uint64_t openFoldersAvailable() const = 0;
};

// The file system's folders, each opened from its already open parent by one
// name and without following links, so that no open leaves the scan folder.
class DirectorySource final : public FolderSource {
 public:
  // `root` is open on the scan folder and outlives the source.
  explicit DirectorySource(const platform::Directory& root);

  const OpenFolder& root() const override;
  Result<std::unique_ptr<OpenFolder>> openChild(const OpenFolder& parent, std::string_view name,
                                                uint64_t id) const override;
  Result<std::unique_ptr<OpenFolder>> reopen(const OpenFolder* descendant, size_t levelsUp,
                                             const OpenFolder& ancestor, std::string_view below,
                                             const FileIdentity& expected) const override;
  Result<std::unique_ptr<OpenFolder>> duplicate(const OpenFolder& folder) const override;
  uint64_t openFoldersAvailable() const override;

 private:
  std::unique_ptr<OpenFolder> root_;
  platform::Directory closed_;  // stands for a descendant that is closed
};

}  // namespace dravik
