#include "scan/trash_layout.h"

#include <algorithm>
#include <string_view>

#include "base/lexical_path.h"
#include "paths/path_rules.h"
#include "platform/fs.h"

namespace dravik {
namespace {

constexpr std::string_view recordEnding = ".trashinfo";

const platform::DirEntry* folderNamed(const platform::Listing& listing, std::string_view name) {
  const auto found = std::find_if(
      listing.entries.begin(), listing.entries.end(), [&](const platform::DirEntry& entry) {
        return entry.type == platform::EntryType::folder && listing.name(entry) == name;
      });
  return found == listing.entries.end() ? nullptr : &*found;
}

// Whether the open "info" folder holds a record; one that cannot be listed does.
bool holdsRecords(const platform::Directory& info) {
  platform::Listing records;
  if (!info.list(records)) return true;
  return std::any_of(records.entries.begin(), records.entries.end(),
                     [&](const platform::DirEntry& entry) {
                       const std::string_view name = records.name(entry);
                       return entry.type == platform::EntryType::file &&
                              name.size() > recordEnding.size() && name.ends_with(recordEnding);
                     });
}

}  // namespace

bool hasTrashLayout(const platform::Directory& dir, const platform::Listing& listing) {
  const platform::DirEntry* info = folderNamed(listing, "info");
  if (info == nullptr || folderNamed(listing, "files") == nullptr) return false;
  const Result<platform::Directory> opened = dir.openChild("info", info->id);
  return !opened || holdsRecords(*opened);
}

std::optional<std::string> enclosingTrash(const std::string& path) {
  for (std::string folder = paths::dirName(path); folder != path;) {
    const auto isFolder = [&](std::string_view name) {
      const Result<FileInfo> info = platform::statNoFollow(paths::join(folder, name));
      return info && info->isDir && !isLink(*info);
    };
    if (isFolder("files") && isFolder("info")) {
      const auto info = platform::Directory::open(paths::join(folder, "info"));
      if (!info || holdsRecords(*info)) return folder;
    }
    std::string parent = paths::dirName(folder);
    if (parent == folder) break;
    folder = std::move(parent);
  }
  return std::nullopt;
}

}  // namespace dravik
