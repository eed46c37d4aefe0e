#pragma once

#include <cstdint>

namespace dravik::platform {

// The local time zone's offset from UTC, in seconds east, at the given instant.
int64_t localUtcOffset(int64_t unixSeconds);

}  // namespace dravik::platform
