#include "ntfs/oracle_walk_linux.h"

#include <sys/stat.h>

#include <vector>

namespace dravik::test::ntfs {

namespace fs = std::filesystem;

OracleWalk walkMounted(const fs::path& mount) {
  OracleWalk walk;
  walk.folders[""] = {};
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    for (const fs::directory_entry& entry : fs::directory_iterator(mount / folder)) {
      const std::string path =
          (folder.empty() ? "" : folder + "/") + entry.path().filename().string();
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) != 0) continue;
      OracleName name;
      name.inode = st.st_ino;
      name.size = st.st_size;
      name.linkCount = st.st_nlink;
      name.blocks = static_cast<int64_t>(st.st_blocks) * 512;
      if (S_ISDIR(st.st_mode)) {
        name.kind = OracleKind::folder;
        walk.folders[path] = {};
        pending.push_back(path);
      } else if (S_ISLNK(st.st_mode)) {
        name.kind = OracleKind::link;
        ++walk.links;
      } else if (S_ISREG(st.st_mode)) {
        name.kind = OracleKind::file;
        ++walk.fileNames;
        ++walk.namesOf[st.st_ino];
      }
      walk.names[path] = name;
    }
  }
  walk.files = static_cast<int64_t>(walk.namesOf.size());
  return walk;
}

void sumFolders(OracleWalk& walk, const std::function<int64_t(uint64_t, int64_t)>& diskBytes) {
  for (auto& [path, name] : walk.names) name.diskBytes = diskBytes(name.inode, name.blocks);
  for (auto& [path, totals] : walk.folders) totals = {};
  // For each folder, the names of each file below it.
  std::map<std::string, std::map<uint64_t, uint64_t>> below;
  std::map<uint64_t, const OracleName*> file;
  for (const auto& [path, name] : walk.names) {
    if (name.kind != OracleKind::file) continue;
    file[name.inode] = &name;
    std::string folder = path;
    for (;;) {
      const size_t cut = folder.rfind('/');
      folder = cut == std::string::npos ? "" : folder.substr(0, cut);
      ++below[folder][name.inode];
      if (folder.empty()) break;
    }
  }
  for (const auto& [folder, files] : below) {
    OracleTotals& totals = walk.folders[folder];
    for (const auto& [inode, count] : files) {
      const OracleName& name = *file[inode];
      totals.bytes += name.size;
      totals.diskBytes += name.diskBytes;
      if (count < walk.namesOf[inode]) {
        totals.sharedBytes += name.size;
        totals.sharedDiskBytes += name.diskBytes;
      }
    }
  }
}

}  // namespace dravik::test::ntfs
