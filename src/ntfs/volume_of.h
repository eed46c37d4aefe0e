#pragma once

// The volume that holds a folder, as far as the route to its sizes needs it:
// where to read it raw, what it is, and where the folder lies on it.

#include <optional>
#include <string>

namespace dravik::ntfs {

struct VolumeOf {
  std::string device;      // what openByteSource opens for raw reads ("\\.\C:")
  std::string fileSystem;  // as the volume names it ("NTFS", "ReFS", "FAT32")
  bool fixed = false;      // a fixed disk, not removable, network or optical
  bool folderIsRoot = false;
  std::string below;  // the folder's names below the volume's root, "\" separated
};

// Nothing where it cannot be told (no drive letter, a share) and on systems
// whose scans always walk.
std::optional<VolumeOf> volumeOf(const std::string& folder);

}  // namespace dravik::ntfs
