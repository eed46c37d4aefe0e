#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/byte_reader.h"
#include "platform/directory.h"
#include "platform/statx_identity_linux.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

Error systemError(int code) {
  ErrorKind kind = ErrorKind::other;
  if (code == ENOENT) kind = ErrorKind::notFound;
  if (code == EMFILE || code == ENFILE) kind = ErrorKind::exhausted;
  return Error(systemMessage(static_cast<unsigned long>(code)), kind);
}

constexpr unsigned statxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// Levels climbed by one open of "../..": 3 bytes each, far below the length limit.
constexpr size_t maxLevelsPerClimb = 256;

// Blocks of 512 bytes, whatever the file system's own block size.
int64_t diskSizeOf(const struct statx& st) {
  if ((st.stx_mask & STATX_BLOCKS) == 0) return 0;
  return static_cast<int64_t>(
      std::min<uint64_t>(st.stx_blocks,
                         static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 512) *
      512);
}

bool isMountRoot(const struct statx& st) {
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// A final link makes the open fail with ELOOP or, together with O_DIRECTORY,
// ENOTDIR; the latter needs a look to tell a link from a file.
Error openError(int dirFd, const char* name, int code) {
  if (code == ELOOP) return errLink();
  struct statx st {};
  if (code == ENOTDIR && statx(dirFd, name, statxFlags, STATX_TYPE, &st) == 0 &&
      S_ISLNK(st.stx_mode)) {
    return errLink();
  }
  return systemError(code);
}

// Fills in what the listing of `dirFd` tells about `name`: its type from the
// listing where that settles it, one status query otherwise.
void readEntry(int dirFd, dev_t device, const char* name, unsigned char type, DirEntry& entry) {
  if (type == DT_DIR) {
    // Checked for links and mounted volumes when it is opened; no call here.
    entry.type = EntryType::folder;
    return;
  }
  if (type == DT_FIFO || type == DT_CHR || type == DT_BLK || type == DT_SOCK) {
    entry.type = EntryType::other;
    entry.listedAsFile = true;
    return;
  }
  entry.listedAsFile = type == DT_REG;
  struct statx st {};
  // The inode and the number of names come with the same call.
  if (statx(dirFd, name, statxFlags,
            STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_NLINK | STATX_BLOCKS,
            &st) != 0) {
    entry.type = EntryType::unknown;
    return;
  }
  entry.id = st.stx_ino;
  if (type == DT_UNKNOWN) entry.listedAsFile = !S_ISDIR(st.stx_mode) && !S_ISLNK(st.stx_mode);
  const bool mounted = makedev(st.stx_dev_major, st.stx_dev_minor) != device || isMountRoot(st);
  if (!mounted) entry.diskSize = diskSizeOf(st);
  if (S_ISLNK(st.stx_mode)) {
    // A link counts as a folder when it leads to one; only the target's type is read.
    struct stat target {};
    const bool toFolder = fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    entry.type = toFolder ? EntryType::folderLink : EntryType::link;
  } else if (S_ISDIR(st.stx_mode)) {
    entry.type = mounted ? EntryType::folderLink : EntryType::folder;
  } else if (S_ISREG(st.stx_mode)) {
    if (mounted) {
      entry.type = EntryType::link;
    } else {
      entry.type = EntryType::file;
      entry.size = static_cast<int64_t>(st.stx_size);
      entry.links = st.stx_nlink;
      entry.modifiedNs = modifiedNanoseconds(st);
    }
  } else {
    entry.type = EntryType::other;
  }
}

}  // namespace

// One status query checks that it is a folder on the same device as its parent
// (another device, or a mount root, is a mounted volume) and gives its identity.
Result<Directory> Directory::adopt(OwnedHandle folder, const FileIdentity* parent) {
  Directory dir;
  dir.handle_ = std::move(folder);
  struct statx st {};
  if (statx(dir.handle_.get(), "", AT_EMPTY_PATH | statxFlags,
            STATX_TYPE | STATX_INO | STATX_BLOCKS, &st) != 0) {
    return fail(systemError(errno));
  }
  if (!S_ISDIR(st.stx_mode)) return fail(systemError(ENOTDIR));
  dir.identity_ = identityOf(st);
  dir.diskSize_ = diskSizeOf(st);
  if (parent != nullptr && (dir.identity_.volume != parent->volume || isMountRoot(st))) {
    return fail(errLink());
  }
  return dir;
}

Result<Directory> Directory::open(const std::string& path) {
  OwnedHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return fail(openError(AT_FDCWD, path.c_str(), errno));
  return adopt(std::move(folder), nullptr);
}

Result<Directory> Directory::openChild(std::string_view name, uint64_t expectedId) const {
  // Names come from a listing: one element, never "." or "..", so the open
  // cannot climb out; O_NOFOLLOW refuses a link that replaced the folder.
  const std::string text(name);
  OwnedHandle folder(
      openat(handle_.get(), text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return fail(openError(handle_.get(), text.c_str(), errno));
  TRY_ASSIGN(Directory dir, adopt(std::move(folder), &identity_));
  if (expectedId != 0 && dir.identity_.index != expectedId) return fail(systemError(ESTALE));
  return dir;
}

Result<Directory> Directory::reopen(const Directory& descendant, size_t levelsUp,
                                    const Directory& ancestor, std::string_view below,
                                    const FileIdentity& expected) {
  // ".." leads to a folder's parent wherever it now is, and never through a
  // link; the identity check makes sure it is the folder listed before. A deep
  // climb goes in steps from the folder each step reached, since one path of
  // all the levels would pass the length limit.
  (void)ancestor;
  (void)below;
  Directory current;
  int from = descendant.handle_.get();
  for (size_t left = levelsUp; left > 0;) {
    const size_t step = std::min(left, maxLevelsPerClimb);
    std::string up = "..";
    for (size_t level = 1; level < step; ++level) up += "/..";
    OwnedHandle next(openat(from, up.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return fail(systemError(errno));
    from = next.get();
    // The folder this step started from closes only now that the next is open.
    current.handle_ = std::move(next);
    left -= step;
  }
  struct statx st {};
  if (!current.isOpen() ||
      statx(current.handle_.get(), "", AT_EMPTY_PATH | statxFlags, STATX_TYPE | STATX_INO, &st) !=
          0 ||
      identityOf(st) != expected) {
    return fail(systemError(ESTALE));
  }
  current.identity_ = expected;
  return current;
}

Result<FileNames> Directory::linkCount(std::string_view name) const {
  const std::string text(name);
  struct statx st {};
  if (statx(handle_.get(), text.c_str(), statxFlags, STATX_NLINK, &st) != 0) {
    return fail(systemError(errno));
  }
  return FileNames{st.stx_nlink, std::nullopt};
}

Result<std::string> Directory::linkTarget(std::string_view name) const {
  const std::string text(name);
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(handle_.get(), text.c_str(), target.data(), target.size());
    if (n < 0) return fail(systemError(errno));
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

Result<std::string> Directory::readFile(std::string_view name, int64_t limit) const {
  // Non-blocking, so that a FIFO in the file's place cannot hold the open.
  const std::string text(name);
  OwnedHandle file;
  for (;;) {
    file.reset(openat(handle_.get(), text.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.valid()) break;
    if (errno != EINTR) return fail(errno == ELOOP ? errLink() : systemError(errno));
  }
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return fail(systemError(errno));
  if (!S_ISREG(st.st_mode)) return fail(systemError(EINVAL));
  return readBounded(
      [&](char* buffer, size_t size) -> Result<size_t> {
        for (;;) {
          const ssize_t n = ::read(file.get(), buffer, size);
          if (n >= 0) return static_cast<size_t>(n);
          if (errno != EINTR) return fail(systemError(errno));
        }
      },
      limit);
}

bool Directory::isProgram(std::string_view name) const {
  const std::string text(name);
  struct statx st {};
  return statx(handle_.get(), text.c_str(), statxFlags, STATX_TYPE | STATX_MODE, &st) == 0 &&
         S_ISREG(st.stx_mode) && (st.stx_mode & S_IXUSR) != 0;
}

Result<FileInfo> Directory::status() const {
  struct statx st {};
  if (statx(handle_.get(), "", AT_EMPTY_PATH | statxFlags, STATX_TYPE | STATX_INO | STATX_MTIME,
            &st) != 0) {
    return fail(systemError(errno));
  }
  FileInfo info;
  info.isDir = S_ISDIR(st.stx_mode);
  info.modifiedNs = modifiedNanoseconds(st);
  info.identity = identityOf(st);
  return info;
}

Result<Directory> Directory::duplicate() const {
  OwnedHandle copy(fcntl(handle_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return fail(systemError(errno));
  Directory dir;
  dir.handle_ = std::move(copy);
  // The copy shares the open file and with it the listing's position.
  dir.listed_ = listed_;
  dir.identity_ = identity_;
  dir.diskSize_ = diskSize_;
  return dir;
}

Status Directory::list(Listing& out) const {
  out.clear();
  // A walk lists each folder once; only a second listing pays for the rewind.
  if (listed_ && lseek(handle_.get(), 0, SEEK_SET) < 0) return fail(systemError(errno));
  listed_ = true;
  const dev_t device = static_cast<dev_t>(identity_.volume);
  alignas(8) char buffer[listingBufferSize];
  // The record's inode is what an open of the entry reports, except on some
  // file systems (an overlay over several) whose listing numbers differ; there
  // "." gives itself away, and folders, whose id is the record's, carry none.
  bool inodesMatch = false;
  for (;;) {
    const ssize_t n = getdents64(handle_.get(), buffer, sizeof buffer);
    if (n < 0) {
      const int code = errno;
      out.clear();
      return fail(systemError(code));
    }
    if (n == 0) {
      if (!inodesMatch) {
        for (DirEntry& entry : out.entries) {
          if (entry.type == EntryType::folder) entry.id = 0;
        }
      }
      return {};
    }
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && name[1] == 0) inodesMatch = d->d_ino == identity_.index;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const size_t nameSize = std::strlen(name);
      DirEntry entry;
      entry.nameOffset = static_cast<uint32_t>(out.names.size());
      entry.nameSize = static_cast<uint32_t>(nameSize);
      entry.id = d->d_ino;
      out.names.append(name, nameSize);
      readEntry(handle_.get(), device, name, d->d_type, entry);
      out.entries.push_back(entry);
    }
  }
}

}  // namespace dravik::platform
