// The freedesktop Trash that the mover would pick for the scan folder's file
// system, sized from its cache and what the cache does not cover.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/byte_count.h"
#include "base/lexical_path.h"
#include "platform/handle.h"
#include "platform/mount_table.h"
#include "trash/trash_size.h"
#include "trash/trash_space_linux.h"

namespace dravik {
namespace {

using Descriptor = platform::OwnedHandle;

std::optional<uint64_t> mountOf(int fd) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0 ||
      (st.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  return st.stx_mnt_id;
}

Descriptor openFolder(int at, const std::string& path, int flags = 0) {
  return Descriptor(openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
}

// The volume Trash folders of this user on the mount `mount`, as the mover
// picks them: $top/.Trash/$uid below a sticky .Trash, and $top/.Trash-$uid.
std::optional<int64_t> volumeTrashBytes(uint64_t mount) {
  const Result<std::vector<platform::Mount>> mounts = platform::readMountTable();
  if (!mounts) return std::nullopt;
  std::string top;
  for (const platform::Mount& entry : *mounts) {
    if (entry.id == mount) top = entry.mountPoint;
  }
  if (top.empty()) return std::nullopt;
  const std::string user = std::to_string(getuid());
  std::vector<Descriptor> trashes;
  const Descriptor shared = openFolder(AT_FDCWD, paths::join(top, ".Trash"), O_NOFOLLOW);
  struct stat sharedStatus {};
  if (shared.valid() && fstat(shared.get(), &sharedStatus) == 0 &&
      (sharedStatus.st_mode & S_ISVTX) != 0) {
    trashes.push_back(openFolder(shared.get(), user, O_NOFOLLOW));
  }
  trashes.push_back(openFolder(AT_FDCWD, paths::join(top, ".Trash-" + user), O_NOFOLLOW));
  int64_t bytes = 0;
  for (const Descriptor& trash : trashes) {
    if (!trash.valid()) continue;
    const std::optional<uint64_t> on = mountOf(trash.get());
    if (!on || *on != mount) continue;
    const std::optional<int64_t> held = trashContentBytes(trash.get());
    if (!held) return std::nullopt;
    bytes = addBytes(bytes, *held);
  }
  return bytes;
}

}  // namespace

std::optional<int64_t> trashBytes(const std::string& folder, const std::string& homeTrash) {
  const Descriptor scanned = openFolder(AT_FDCWD, folder);
  if (!scanned.valid()) return std::nullopt;
  const std::optional<uint64_t> mount = mountOf(scanned.get());
  if (!mount) return std::nullopt;
  if (paths::isAbsolute(homeTrash)) {
    // The home Trash, where a link in its place leads as the mover follows it.
    const Descriptor home = openFolder(AT_FDCWD, homeTrash);
    if (home.valid()) {
      if (mountOf(home.get()) == mount) return trashContentBytes(home.get());
    } else if (errno == ENOENT) {
      // The mover would make it in its data folder, empty.
      const Descriptor data = openFolder(AT_FDCWD, paths::dirName(homeTrash));
      if (data.valid() && mountOf(data.get()) == mount) return 0;
    }
  }
  return volumeTrashBytes(*mount);
}

}  // namespace dravik
