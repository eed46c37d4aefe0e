#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "base/lexical_path.h"
#include "platform/fs.h"
#include "platform/held_path.h"
#include "platform/statx_identity_linux.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

constexpr int statusFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// "<path>: <cause>"; the link error stays as it is, so callers can tell it.
Error atPath(const std::string& path, const Error& cause) {
  if (cause.kind() == ErrorKind::link) return cause;
  return Error(paths::shortened(path) + ": " + cause.message(), cause.kind());
}

// One element, so a call relative to an open folder cannot climb out of it.
bool singleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isMountRoot(const struct statx& st) {
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

}  // namespace

HeldPath::HeldPath(HeldPath&& other) noexcept = default;
HeldPath& HeldPath::operator=(HeldPath&& other) noexcept = default;
HeldPath::~HeldPath() = default;

Result<HeldPath> HeldPath::open(const std::string& root) {
  Result<Directory> folder = Directory::open(root);
  if (!folder) return fail(atPath(root, folder.error()));
  HeldPath held;
  held.path_ = root;
  held.rootIdentity_ = folder->identity();
  held.folders_.push_back(std::move(*folder));
  return held;
}

Status HeldPath::enter(std::string_view name) {
  const std::string below = paths::join(path_, name);
  if (!singleName(name)) return fail(pathError(below, EINVAL));
  // openChild refuses links, other devices and mount roots.
  Result<Directory> folder = folders_.back().openChild(name);
  if (!folder) return fail(atPath(below, folder.error()));
  // The folder it was opened from has done its part, unless it is the root.
  if (folders_.size() > 1) folders_.pop_back();
  folders_.push_back(std::move(*folder));
  path_ = below;
  return {};
}

Result<FileInfo> HeldPath::entryStatus(std::string_view name) const {
  const std::string path = paths::join(path_, name);
  if (!singleName(name)) return fail(pathError(path, EINVAL));
  const std::string text(name);
  const int folder = innermost();
  struct statx st {};
  if (statx(folder, text.c_str(), statusFlags, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0) {
    return fail(pathError(path, static_cast<unsigned long>(errno)));
  }
  struct statx parent {};
  if (statx(folder, "", AT_EMPTY_PATH | statusFlags, STATX_BASIC_STATS | STATX_MNT_ID, &parent) !=
      0) {
    return fail(pathError(path_, static_cast<unsigned long>(errno)));
  }
  FileInfo info;
  info.name = text;
  info.path = path;
  info.size = static_cast<int64_t>(st.stx_size);
  info.modifiedNs = modifiedNanoseconds(st);
  info.isDir = S_ISDIR(st.stx_mode);
  info.isSymlink = S_ISLNK(st.stx_mode);
  info.isRegular = S_ISREG(st.stx_mode);
  info.identity = identityOf(st);
  const bool otherMount =
      (st.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0 && st.stx_mnt_id != parent.stx_mnt_id;
  const bool otherDevice =
      st.stx_dev_major != parent.stx_dev_major || st.stx_dev_minor != parent.stx_dev_minor;
  if (!info.isSymlink && (otherMount || otherDevice || isMountRoot(st))) {
    // Read as Windows reports a folder with a mounted volume.
    info.isDir = false;
    info.isRegular = false;
    info.attributes = fileAttributeDirectory | fileAttributeReparsePoint;
  }
  return info;
}

size_t HeldPath::depth() const {
  return folders_.size();
}

}  // namespace dravik::platform
