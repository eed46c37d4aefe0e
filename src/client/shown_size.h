#pragma once

// Which of a record's sizes a person sees: what its files take on disk, or
// their apparent size as --apparent-size asks (what `du --apparent-size`
// shows).

#include <cstdint>

#include "domain/records.h"

namespace dravik::client {

enum class SizeKind : uint8_t { disk, apparent };

// The one place that picks the figure shown as a size, and the part of it
// that keeps a name elsewhere.
inline int64_t shownBytes(const Item& item, SizeKind kind) {
  return kind == SizeKind::disk ? item.diskBytes : item.bytes;
}
inline int64_t shownBytes(const Entry& entry, SizeKind kind) {
  return kind == SizeKind::disk ? entry.diskBytes : entry.bytes;
}
inline int64_t shownBytes(const Node& node, SizeKind kind) {
  return kind == SizeKind::disk ? node.diskBytes : node.bytes;
}
inline int64_t shownBytes(const SharedBetween& shared, SizeKind kind) {
  return kind == SizeKind::disk ? shared.diskBytes : shared.bytes;
}
inline int64_t shownSharedBytes(const Item& item, SizeKind kind) {
  return kind == SizeKind::disk ? item.sharedDiskBytes : item.sharedBytes;
}
inline int64_t shownSharedBytes(const Entry& entry, SizeKind kind) {
  return kind == SizeKind::disk ? entry.sharedDiskBytes : entry.sharedBytes;
}
inline int64_t shownScannedBytes(const ScanResult& scan, SizeKind kind) {
  return kind == SizeKind::disk ? scan.scannedDiskBytes : scan.scannedBytes;
}
inline int64_t shownKeptBytes(const ScanResult& scan, SizeKind kind) {
  return kind == SizeKind::disk ? scan.keptDiskBytes : scan.keptBytes;
}

// What a scan can show: its disk figures, unless asked for apparent sizes
// or the answer carries none (an engine that does not count them).
inline SizeKind sizesToShow(const ScanResult& scan, bool apparent) {
  if (apparent || (scan.scannedDiskBytes == 0 && scan.scannedBytes > 0)) return SizeKind::apparent;
  return SizeKind::disk;
}

}  // namespace dravik::client
