// The Linux port's mover: the freedesktop Trash, written here. The item is
// renamed out of its held parent folder with renameat2, never by a path looked
// up again, so a folder swapped for a link meanwhile cannot redirect the move.
// A Trash on another file system is never used: nothing is copied or deleted.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include "base/lexical_path.h"
#include "paths/path_rules.h"
#include "platform/file_io.h"
#include "platform/handle.h"
#include "platform/mount_table.h"
#include "platform/statx_identity_linux.h"
#include "platform/system_error.h"
#include "trash/trash.h"
#include "trash/trash_info.h"
#include "trash/trash_linux.h"

namespace dravik {
namespace {

// Enough for any folder that keeps trashed items under numbered names.
constexpr int maxAttempts = 10'000;

// An open folder or file, closed when it goes.
using Descriptor = platform::OwnedHandle;

Error systemError(const std::string& path, int code) {
  return platform::pathError(path, static_cast<unsigned long>(code));
}

struct EntryStatus {
  struct statx st {};
  FileIdentity identity() const { return platform::identityOf(st); }
};

// The status of `name` in `folder` ("" for the folder itself), no link followed.
std::optional<EntryStatus> statusOf(int folder, const std::string& name, int* code = nullptr) {
  EntryStatus status;
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
  if (statx(folder, name.c_str(), flags, STATX_BASIC_STATS | STATX_MNT_ID, &status.st) != 0) {
    if (code != nullptr) *code = errno;
    return std::nullopt;
  }
  return status;
}

// A Trash folder's two halves, open, and how its records name an item.
struct TrashFolder {
  std::string where;   // the Trash folder, for messages
  std::string topDir;  // a volume Trash: the volume's top folder; empty for the home Trash
  Descriptor files;
  Descriptor info;
};

// Opens the folder `name` in `parent`, made owner-only first when missing.
// Never follows a link; with `ownedBy`, the folder must belong to that user.
Result<Descriptor> openOrMakeFolder(int parent, const std::string& name, const std::string& shown,
                                    std::optional<uid_t> ownedBy = std::nullopt) {
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(systemError(shown, errno));
  }
  Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return fail(systemError(shown, errno));
  struct stat st {};
  if (fstat(folder.get(), &st) != 0) return fail(systemError(shown, errno));
  if (ownedBy && st.st_uid != *ownedBy) return fail(shown + ": belongs to another user");
  return folder;
}

// files/ and info/ of the Trash folder open as `trash`, on the item's mount.
Result<TrashFolder> openHalves(int trash, const std::string& where, uint64_t mount) {
  TrashFolder folder;
  folder.where = where;
  TRY_ASSIGN(folder.files, openOrMakeFolder(trash, "files", where + "/files"));
  TRY_ASSIGN(folder.info, openOrMakeFolder(trash, "info", where + "/info"));
  for (const int half : {folder.files.get(), folder.info.get()}) {
    const std::optional<EntryStatus> status = statusOf(half, "");
    if (!status || status->st.stx_mnt_id != mount) {
      return fail(where + ": is on another file system than the item");
    }
  }
  return folder;
}

// The home Trash folder in the data folder `data` (on `dataMount`), made
// when missing; nothing when it lies on another file system than the item. A
// link there is followed, since whoever made it wants that Trash used, but only
// to a folder of this user.
Result<std::optional<Descriptor>> openHomeTrash(int data, uint64_t dataMount,
                                                const std::string& where, uint64_t mount) {
  // A Trash that cannot be used refuses only the items the data folder's file
  // system holds; the others go to their volume's Trash as ever.
  const auto unusable = [&](Error problem) -> Result<std::optional<Descriptor>> {
    if (dataMount != mount) return std::optional<Descriptor>();
    return fail(std::move(problem));
  };
  const std::string name = paths::baseName(where);
  int code = 0;
  const std::optional<EntryStatus> entry = statusOf(data, name, &code);
  if (!entry && code != ENOENT) return unusable(systemError(where, code));
  // A new Trash would be on the data folder's file system.
  if (!entry && dataMount != mount) return std::optional<Descriptor>();
  Descriptor trash;
  if (entry && S_ISLNK(entry->st.stx_mode)) {
    trash = Descriptor(openat(data, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash.valid()) return unusable(Error(where + " is a link that does not lead to a folder"));
    struct stat st {};
    if (fstat(trash.get(), &st) != 0) return unusable(systemError(where, errno));
    if (st.st_uid != getuid()) {
      return unusable(Error(where + " is a link to a folder of another user"));
    }
  } else {
    Result<Descriptor> opened = openOrMakeFolder(data, name, where);
    if (!opened) return unusable(std::move(opened).error());
    trash = std::move(*opened);
  }
  const std::optional<EntryStatus> status = statusOf(trash.get(), "");
  if (!status) return unusable(systemError(where, errno));
  if (status->st.stx_mnt_id != mount) return std::optional<Descriptor>();
  return std::optional<Descriptor>(std::move(trash));
}

// The user's own Trash, `where`; nothing when it is on another file system
// than the item.
Result<std::optional<TrashFolder>> userTrash(const std::string& where, uint64_t mount) {
  if (!paths::isAbsolute(where)) return fail("the home Trash folder is unknown");
  const std::string data = paths::dirName(where);
  TRY(platform::makeFolders(data));
  // The data folder is the user's own; a link there is the user's choice.
  const Descriptor dataFolder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dataFolder.valid()) return fail(systemError(data, errno));
  const std::optional<EntryStatus> status = statusOf(dataFolder.get(), "");
  if (!status) return fail(systemError(data, errno));
  TRY_ASSIGN(const std::optional<Descriptor> trash,
             openHomeTrash(dataFolder.get(), status->st.stx_mnt_id, where, mount));
  if (!trash) return std::optional<TrashFolder>();
  TRY_ASSIGN(TrashFolder folder, openHalves(trash->get(), where, mount));
  return std::optional<TrashFolder>(std::move(folder));
}

// The Trash of the volume that holds the item: $topdir/.Trash/$uid when
// .Trash is a real folder with the sticky bit, else $topdir/.Trash-$uid.
Result<TrashFolder> volumeTrash(uint64_t mount) {
  TRY_ASSIGN(const std::vector<platform::Mount> mounts, platform::readMountTable());
  std::string topDir;
  for (const platform::Mount& entry : mounts) {
    if (entry.id == mount) topDir = entry.mountPoint;
  }
  if (topDir.empty()) return fail("the item's file system is not in the mount table");
  const Descriptor top(::open(topDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top.valid()) return fail(systemError(topDir, errno));
  const std::optional<EntryStatus> topStatus = statusOf(top.get(), "");
  if (!topStatus || topStatus->st.stx_mnt_id != mount) {
    return fail(topDir + ": another file system is mounted over it");
  }
  const uid_t uid = getuid();
  const std::string user = std::to_string(uid);

  const std::string shared = paths::join(topDir, ".Trash");
  const Descriptor sharedFolder(
      openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat sharedStatus {};
  if (sharedFolder.valid() && fstat(sharedFolder.get(), &sharedStatus) == 0 &&
      S_ISDIR(sharedStatus.st_mode) && (sharedStatus.st_mode & S_ISVTX) != 0) {
    const std::string where = paths::join(shared, user);
    Result<Descriptor> own = openOrMakeFolder(sharedFolder.get(), user, where, uid);
    if (own) {
      Result<TrashFolder> folder = openHalves(own->get(), where, mount);
      if (folder) {
        folder->topDir = topDir;
        return folder;
      }
    }
    // A shared Trash that fails its checks is passed over for the user's own.
  }
  const std::string name = ".Trash-" + user;
  const std::string where = paths::join(topDir, name);
  TRY_ASSIGN(const Descriptor own, openOrMakeFolder(top.get(), name, where, uid));
  TRY_ASSIGN(TrashFolder folder, openHalves(own.get(), where, mount));
  folder.topDir = topDir;
  return folder;
}

// What the record says of the item: its absolute path in the home Trash, its
// path below the top folder in a volume Trash.
std::string recordedPath(const TrashFolder& trash, const std::string& path) {
  if (trash.topDir.empty()) return path;
  const std::optional<std::string> below = paths::relativeInside(trash.topDir, path);
  if (!below || *below == ".") return path;
  return *below;
}

// The record this mover created exclusively, open as `own`: removed only while
// the name still holds that very file.
void removeOwnRecord(int infoFolder, const std::string& record, int own) {
  struct stat mine {};
  struct stat named {};
  if (fstat(own, &mine) != 0 ||
      fstatat(infoFolder, record.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
    return;
  }
  unlinkat(infoFolder, record.c_str(), 0);
}

Status writeAll(int fd, const std::string& text, const std::string& shown) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(systemError(shown, n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  return {};
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Moves the item that held the checked identity back to its place after a
// rename caught something else; true when it went back.
bool moveBack(const ReviewedTarget& target, const TrashFolder& trash, const std::string& entry) {
  return renameat2(trash.files.get(), entry.c_str(), target.folder.innermost(), target.name.c_str(),
                   RENAME_NOREPLACE) == 0;
}

// Refuses an item with a mounted file system anywhere inside it: the mount
// would go along into the Trash.
Status refuseMountsInside(const ReviewedTarget& target) {
  if (!target.checked.isDir) return {};
  TRY_ASSIGN(const std::string parent, platform::openFolderPath(target.folder.innermost()));
  const std::string item = paths::join(parent, target.name);
  TRY_ASSIGN(const std::vector<platform::Mount> mounts, platform::readMountTable());
  for (const platform::Mount& mount : mounts) {
    if (mount.mountPoint != item && containsPath(item, mount.mountPoint)) {
      return fail("a file system is mounted inside the folder: " +
                  paths::shortened(mount.mountPoint));
    }
  }
  return {};
}

Status moveInto(const ReviewedTarget& target, const TrashFolder& trash,
                const BeforeRename& beforeRename) {
  const int parent = target.folder.innermost();
  const std::string record = trashInfoText(recordedPath(trash, target.path), localNow());
  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    const std::string entry = trashEntryName(target.name, attempt);
    const std::string recordName = entry + std::string(trashInfoSuffix);
    const std::string recordPath = trash.where + "/info/" + recordName;
    // The record comes first, created exclusively, so a name in use is never
    // taken over and a crash leaves at worst a record without an item.
    const Descriptor own(openat(trash.info.get(), recordName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!own.valid()) {
      if (errno == EEXIST) continue;
      return failWrapped("move to Trash", systemError(recordPath, errno));
    }
    if (const auto written = writeAll(own.get(), record, recordPath); !written) {
      removeOwnRecord(trash.info.get(), recordName, own.get());
      return failWrapped("move to Trash", written.error());
    }
    if (beforeRename) beforeRename();
    if (renameat2(parent, target.name.c_str(), trash.files.get(), entry.c_str(),
                  RENAME_NOREPLACE) != 0) {
      const int code = errno;
      removeOwnRecord(trash.info.get(), recordName, own.get());
      if (code == EEXIST) continue;
      return failWrapped("move to Trash", systemError(target.path, code));
    }

    // The rename took whatever the name held at that instant; only the checked
    // item counts as moved.
    const std::optional<EntryStatus> moved = statusOf(trash.files.get(), entry);
    if (!moved || moved->identity() != target.checked.identity) {
      if (moved && moveBack(target, trash, entry)) {
        removeOwnRecord(trash.info.get(), recordName, own.get());
      }
      return fail("the folder or file changed while it was moved to the Trash");
    }
    int code = 0;
    const std::optional<EntryStatus> left = statusOf(parent, target.name, &code);
    if ((left && left->identity() == target.checked.identity) || (!left && code != ENOENT)) {
      return fail("the Trash did not remove the file or folder from its original location");
    }
    return {};
  }
  return fail("move to Trash: no free name in " + trash.where);
}

}  // namespace

Status moveToTrash(const ReviewedTarget& target, const std::string& homeTrash) {
  return moveToTrash(target, homeTrash, BeforeRename());
}

Status moveToTrash(const ReviewedTarget& target, const std::string& homeTrash,
                   const BeforeRename& beforeRename) {
  if (!target.checked.identity) return fail("the folder or file changed since the scan");
  const std::optional<EntryStatus> item = statusOf(target.folder.innermost(), target.name);
  if (!item) return failWrapped("move to Trash", systemError(target.path, errno));
  if (item->identity() != *target.checked.identity) {
    return fail("the folder or file changed since the scan");
  }
  TRY(refuseMountsInside(target));
  const uint64_t mount = item->st.stx_mnt_id;

  Result<std::optional<TrashFolder>> home = userTrash(homeTrash, mount);
  if (!home) return failWrapped("move to Trash", home.error());
  if (*home) return moveInto(target, **home, beforeRename);
  Result<TrashFolder> volume = volumeTrash(mount);
  if (!volume) return failWrapped("no Trash can take the item", volume.error());
  return moveInto(target, *volume, beforeRename);
}

}  // namespace dravik
