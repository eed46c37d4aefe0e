#pragma once

// The one JSON line the tool prints: the size tree of the scan folder with
// the walk's limits (folders to depth 4, large files, 22 children a node),
// and the totals.

#include <string>

#include "ntfs/folder_totals.h"
#include "ntfs/volume_index.h"

namespace dravik::tool {

// `path` is how the scan folder is shown; its subfolders' paths add their
// names with `separator`.
std::string sizeRecord(const ntfs::VolumeIndex& index, const ntfs::Subtree& tree,
                       const std::string& path, char separator);

}  // namespace dravik::tool
