#pragma once

// The volume's geometry as its boot sector states it: where the Master File
// Table starts and how large sectors, clusters and FILE records are.

#include <cstdint>

#include "base/error.h"
#include "ntfs/little_endian.h"

namespace dravik::ntfs {

struct Geometry {
  uint32_t bytesPerSector = 0;
  uint32_t bytesPerCluster = 0;
  uint32_t bytesPerRecord = 0;
  uint64_t totalClusters = 0;
  uint64_t mftCluster = 0;
  uint64_t serial = 0;  // the volume serial number

  uint64_t volumeBytes() const { return totalClusters * bytesPerCluster; }
};

// The fixup stride of FILE records, whatever the sector size.
inline constexpr uint32_t fixupStride = 512;
// Bounds of what a volume can have: clusters up to 2 MiB, records of 1 or 4
// KiB in practice, accepted between 512 bytes and 64 KiB.
inline constexpr uint32_t maxClusterBytes = uint32_t{2} << 20;
inline constexpr uint32_t minRecordBytes = 512;
inline constexpr uint32_t maxRecordBytes = uint32_t{64} << 10;
inline constexpr uint32_t bootSectorBytes = 512;

// Reads the first 512 bytes of a volume. Fails with "not an NTFS volume" when
// the signature is missing, or with what is wrong with a field.
Result<Geometry> parseBootSector(Bytes sector);

}  // namespace dravik::ntfs
