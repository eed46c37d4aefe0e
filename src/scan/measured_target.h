#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/records.h"
#include "platform/file_info.h"

namespace dravik {

// A file of a measured location that keeps a name outside it.
struct SharedFile {
  FileIdentity identity;
  int64_t size = 0;
  uint32_t names = 0;  // its names inside the location
  uint32_t links = 0;  // its names in all
};

// One measured location: what a later clean may move, with what the scan saw
// of it so the clean can tell whether it changed since.
struct MeasuredTarget {
  Entry entry;
  std::optional<FileInfo> info;  // with identity; absent when it could not be captured
  bool safe = false;
  // What a clean cannot free: the bytes of its files with names outside it,
  // and those files, kept until the item is made.
  int64_t sharedBytes = 0;
  std::vector<SharedFile> shared = {};
};

}  // namespace dravik
