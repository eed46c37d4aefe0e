#pragma once

// Every folder's totals below a scan folder, counted as `du -s` counts one
// folder: a file once however many of its names lie inside, hard links
// included; and the part of it whose files keep a name outside.

#include <cstdint>
#include <vector>

#include "ntfs/volume_index.h"

namespace dravik::ntfs {

struct FolderTotals {
  int64_t bytes = 0;            // apparent sizes of the files below, each once
  int64_t diskBytes = 0;        // the clusters they hold, each file once
  int64_t sharedBytes = 0;      // of `bytes`, files that keep a name outside the folder
  int64_t sharedDiskBytes = 0;  // the same in disk bytes
};

inline constexpr uint32_t noName = 0xFFFFFFFF;

struct Subtree {
  // The folders breadth first from the scan folder, which is first; each
  // folder's parent comes before it.
  std::vector<uint32_t> folders;     // record numbers
  std::vector<uint32_t> parents;     // position of each folder's parent (0 for the scan folder)
  std::vector<uint32_t> names;       // the name that puts each folder in its parent
  std::vector<FolderTotals> totals;  // per folder
  int64_t files = 0;                 // files below, each once
  int64_t fileNames = 0;             // their names, each link counted
  int64_t links = 0;                 // symbolic links and junctions (never followed)
  int64_t others = 0;                // devices and other special files
};

// Sums everything below `folder` (a folder's record). Nothing outside it is
// visited but the count of each file's names.
Subtree sumSubtree(const VolumeIndex& index, uint32_t folder);

}  // namespace dravik::ntfs
