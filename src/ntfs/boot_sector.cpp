#include "ntfs/boot_sector.h"

#include <cstring>

namespace dravik::ntfs {
namespace {

constexpr bool powerOfTwo(uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// A size byte of the boot sector: a positive count of `unit`s, or -n for 2^n
// (so 0xF6, -10, is 1,024).
uint64_t signedSize(uint8_t raw, uint64_t unit) {
  const auto value = static_cast<int8_t>(raw);
  if (value > 0) return static_cast<uint64_t>(value) * unit;
  const int shift = -value;
  return shift < 32 ? uint64_t{1} << shift : 0;
}

}  // namespace

Result<Geometry> parseBootSector(Bytes sector) {
  if (sector.size() < bootSectorBytes || std::memcmp(sector.data() + 3, "NTFS    ", 8) != 0) {
    return fail("not an NTFS volume");
  }
  const uint8_t* raw = sector.data();
  if (raw[510] != 0x55 || raw[511] != 0xAA) return fail("not an NTFS volume");
  Geometry geometry;
  geometry.bytesPerSector = le16(raw + 0x0B);
  if (geometry.bytesPerSector < 256 || geometry.bytesPerSector > 4096 ||
      !powerOfTwo(geometry.bytesPerSector)) {
    return fail("boot sector: bad sector size");
  }
  // Sectors per cluster: a count up to 128, or 2^-n for larger clusters.
  const uint8_t perCluster = raw[0x0D];
  const uint64_t clusterBytes = perCluster <= 0x80
                                    ? uint64_t{perCluster} * geometry.bytesPerSector
                                    : signedSize(perCluster, 0) * geometry.bytesPerSector;
  if (clusterBytes == 0 || clusterBytes > maxClusterBytes || !powerOfTwo(clusterBytes)) {
    return fail("boot sector: bad cluster size");
  }
  geometry.bytesPerCluster = static_cast<uint32_t>(clusterBytes);
  const uint64_t recordBytes = signedSize(raw[0x40], clusterBytes);
  if (recordBytes < minRecordBytes || recordBytes > maxRecordBytes || !powerOfTwo(recordBytes) ||
      recordBytes < geometry.bytesPerSector) {
    return fail("boot sector: bad FILE record size");
  }
  geometry.bytesPerRecord = static_cast<uint32_t>(recordBytes);
  const uint64_t sectors = le64(raw + 0x28);
  geometry.totalClusters = sectors / (clusterBytes / geometry.bytesPerSector);
  // A volume of more than 2^48 clusters is beyond what any FILE record can address.
  if (geometry.totalClusters == 0 || geometry.totalClusters > (uint64_t{1} << 48)) {
    return fail("boot sector: bad volume size");
  }
  geometry.mftCluster = le64(raw + 0x30);
  if (geometry.mftCluster == 0 || geometry.mftCluster >= geometry.totalClusters) {
    return fail("boot sector: the Master File Table lies outside the volume");
  }
  geometry.serial = le64(raw + 0x48);
  return geometry;
}

}  // namespace dravik::ntfs
