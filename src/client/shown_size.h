#pragma once

// Which of an item's sizes a person sees: what its files take on disk, or
// their apparent size as --apparent-size asks (what `du --apparent-size`
// shows).

#include <cstdint>

#include "domain/records.h"

namespace dravik::client {

enum class SizeKind : uint8_t { disk, apparent };

// The one place that picks the figure shown as a size. The scan answer holds
// the apparent size alone, so both kinds show it until it also holds what the
// files take on disk.
inline int64_t shownBytes(const Item& item, [[maybe_unused]] SizeKind kind) {
  return item.bytes;
}
inline int64_t shownBytes(const Entry& entry, [[maybe_unused]] SizeKind kind) {
  return entry.bytes;
}

}  // namespace dravik::client
