#pragma once

// Points in time as RFC 3339 text, as the state files and the answers write
// them.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik {

using TimePoint = std::chrono::system_clock::time_point;

// "2006-01-02T15:04:05.999999999+07:00": up to nine fractional digits with the
// trailing zeros dropped (none when the fraction is zero), and "Z" for a zero
// offset. `offsetSeconds` is the UTC offset the time is written in (the local
// one comes from platform::localUtcOffset).
std::string formatRfc3339(TimePoint when, int64_t offsetSeconds);
// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]" followed by "Z" or "+HH:MM"/"-HH:MM".
Result<TimePoint> parseRfc3339(std::string_view text);

}  // namespace dravik
