#pragma once

#include <optional>

#include "platform/file_info.h"
#include "wire/records.h"

namespace dravik {

// One measured location: what a later clean may move, with what the scan saw
// of it so the clean can tell whether it changed since.
struct MeasuredTarget {
  Entry entry;
  std::optional<FileInfo> info;  // with identity; absent when it could not be captured
  bool safe = false;
};

}  // namespace dravik
