#pragma once

// The oracle the reader is held to: a walk of the mounted image, each name
// read with lstat, each file (inode) counted once, every folder's totals
// worked out from the names alone, the way `du -s` counts one folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace dravik::test::ntfs {

enum class OracleKind { file, folder, link, other };

struct OracleName {
  OracleKind kind = OracleKind::other;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t blocks = 0;      // st_blocks * 512
  int64_t diskBytes = 0;   // what the disk rule makes of it
  uint64_t linkCount = 0;  // st_nlink as the driver reports it
};

struct OracleTotals {
  int64_t bytes = 0;
  int64_t diskBytes = 0;
  int64_t sharedBytes = 0;
  int64_t sharedDiskBytes = 0;
  bool operator==(const OracleTotals&) const = default;
};

struct OracleWalk {
  std::map<std::string, OracleName> names;      // path below the mount -> what it is
  std::map<std::string, OracleTotals> folders;  // "" for the root
  std::map<uint64_t, uint64_t> namesOf;         // inode -> names met in the whole volume
  int64_t files = 0;
  int64_t fileNames = 0;
  int64_t links = 0;
};

// Walks `mount`, and records every name.
OracleWalk walkMounted(const std::filesystem::path& mount);

// Every folder's totals. `diskBytes` makes a file's disk bytes of its inode
// and st_blocks * 512: how a test states its rule for files whose data lives
// in their record.
void sumFolders(OracleWalk& walk,
                const std::function<int64_t(uint64_t inode, int64_t blocks)>& diskBytes);

}  // namespace dravik::test::ntfs
