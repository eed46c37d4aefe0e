#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "base/lexical_path.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/link_walk.h"
#include "platform/statx_identity_linux.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

// Linux's own limit on links met while resolving one path.
constexpr int maxLinks = 40;

struct Status {
  struct statx st {};
  bool hasMountId() const { return (st.stx_mask & STATX_MNT_ID) != 0; }
};

// statx on `path` relative to `dirfd`; `flags` as for statx.
Result<Status> query(int dirfd, const char* path, int flags, std::string_view shownPath) {
  Status status;
  if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_MNT_ID, &status.st) != 0) {
    return fail(pathError(shownPath, static_cast<unsigned long>(errno)));
  }
  return status;
}

FileInfo toFileInfo(const std::string& path, const Status& status) {
  const auto& st = status.st;
  FileInfo info;
  info.name = paths::baseName(path);
  info.path = path;
  info.size = static_cast<int64_t>(st.stx_size);
  info.modifiedNs = modifiedNanoseconds(st);
  info.isDir = S_ISDIR(st.stx_mode);
  info.isSymlink = S_ISLNK(st.stx_mode);
  info.isRegular = S_ISREG(st.stx_mode);
  return info;
}

FileIdentity identityOf(const Status& status) {
  return platform::identityOf(status.st);
}

// The folder that holds the entry `path` names, as the system reaches it.
std::string parentOf(const std::string& path) {
  const std::string last = paths::baseName(path);
  if (last == "." || last == ".." || last == "/") return path + "/..";
  return paths::dirName(path);
}

// A folder on which a file system (or a bind mount) is mounted: it sits on
// another device or another mount than the folder that holds it. The root of
// the whole tree is its own parent and does not count.
Result<bool> isMountPoint(const std::string& path, const Status& status) {
  const std::string parent = parentOf(path);
  TRY_ASSIGN(const Status up, query(AT_FDCWD, parent.c_str(), 0, parent));
  if (identityOf(up) == identityOf(status)) return false;
  if (status.hasMountId() && up.hasMountId() && status.st.stx_mnt_id != up.st.stx_mnt_id) {
    return true;
  }
  return status.st.stx_dev_major != up.st.stx_dev_major ||
         status.st.stx_dev_minor != up.st.stx_dev_minor;
}

Result<detail::Entry> inspect(const std::string& path) {
  TRY_ASSIGN(const Status status, query(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, path));
  const auto mode = status.st.stx_mode;
  if (S_ISLNK(mode)) return detail::Entry{detail::EntryKind::symlink, {}};
  if (S_ISDIR(mode)) return detail::Entry{detail::EntryKind::directory, {}};
  return detail::Entry{detail::EntryKind::other, {}};
}

Result<std::string> readLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(pathError(path, static_cast<unsigned long>(errno)));
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

detail::LinkWalkOps linkWalkOps() {
  detail::LinkWalkOps ops;
  ops.inspect = inspect;
  ops.readLink = readLink;
  ops.tooManyLinks = [](const std::string& at) { return pathError(at, ELOOP); };
  ops.notDirectory = [](const std::string& at) { return pathError(at, ENOTDIR); };
  ops.maxLinks = maxLinks;
  return ops;
}

bool hasNul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

Error nulError(std::string_view path) {
  return pathError(path, EINVAL);
}

}  // namespace

Result<FileInfo> statNoFollow(const std::string& path) {
  if (hasNul(path)) return fail(nulError(path));
  TRY_ASSIGN(const Status status, query(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, path));
  FileInfo info = toFileInfo(path, status);
  if (info.isDir) {
    TRY_ASSIGN(const bool mounted, isMountPoint(path, status));
    if (mounted) {
      // Read as Windows reports a folder with a mounted volume.
      info.isDir = false;
      info.attributes = fileAttributeDirectory | fileAttributeReparsePoint;
    }
  }
  return info;
}

bool isMountPoint(const FileInfo& info) {
  return !info.isSymlink && info.attributes == (fileAttributeDirectory | fileAttributeReparsePoint);
}

Result<FileInfo> statOpened(const std::string& path) {
  if (hasNul(path)) return fail(nulError(path));
  const OwnedHandle fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) return fail(pathError(path, static_cast<unsigned long>(errno)));
  TRY_ASSIGN(const Status status, query(fd.get(), "", AT_EMPTY_PATH, path));
  FileInfo info = toFileInfo(path, status);
  info.identity = identityOf(status);
  return info;
}

Result<FileIdentity> fileIdentity(const std::string& path) {
  if (hasNul(path)) return fail(nulError(path));
  const OwnedHandle fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(pathError(path, static_cast<unsigned long>(errno)));
  TRY_ASSIGN(const Status status, query(fd.get(), "", AT_EMPTY_PATH, path));
  return identityOf(status);
}

Result<std::string> resolveLinks(const std::string& path) {
  if (hasNul(path)) return fail(nulError(path));
  return detail::walkLinks(path, linkWalkOps());
}

Result<std::string> resolveLinkText(const std::string& folder, const std::string& text) {
  if (hasNul(folder) || hasNul(text)) return fail(nulError(folder));
  return detail::walkLinkText(folder, text, linkWalkOps());
}

VolumeSpace volumeSpace(const std::string& path) {
  struct statvfs vfs {};
  if (hasNul(path) || ::statvfs(path.c_str(), &vfs) != 0) return {};
  return VolumeSpace{static_cast<int64_t>(vfs.f_blocks * vfs.f_frsize),
                     static_cast<int64_t>(vfs.f_bavail * vfs.f_frsize)};
}

}  // namespace dravik::platform
