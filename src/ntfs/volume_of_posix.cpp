#include "ntfs/volume_of.h"

namespace dravik::ntfs {

// Scans here walk: a mounted NTFS volume is read through its driver.
std::optional<VolumeOf> volumeOf(const std::string& /*folder*/) {
  return std::nullopt;
}

}  // namespace dravik::ntfs
