#pragma once

// The local time zone's offset from UTC, which is all the platform clock
// gives the times the engine writes.

#include <chrono>
#include <cstdint>

namespace dravik::platform {

// The local time zone's offset from UTC, in seconds east, at the given instant.
int64_t localUtcOffset(int64_t unixSeconds);
inline int64_t localUtcOffset(std::chrono::system_clock::time_point when) {
  return localUtcOffset(
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

}  // namespace dravik::platform
