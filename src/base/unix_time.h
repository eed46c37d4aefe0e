#pragma once

#include <cstdint>
#include <limits>

// File times as the engine keeps them: signed 64-bit nanoseconds since the
// Unix epoch, which reach from 1677-09-21 to 2262-04-11. File systems hold
// times far outside that range; such a time reads as the nearer end of it,
// never as a value that wrapped around.
namespace dravik {

inline constexpr int64_t latestNanoseconds = std::numeric_limits<int64_t>::max();
inline constexpr int64_t earliestNanoseconds = std::numeric_limits<int64_t>::min();

// A time given as whole seconds since the epoch and nanoseconds after them.
constexpr int64_t epochNanoseconds(int64_t seconds, int64_t nanoseconds) {
  int64_t scaled = 0;
  if (__builtin_mul_overflow(seconds, int64_t{1'000'000'000}, &scaled)) {
    return seconds < 0 ? earliestNanoseconds : latestNanoseconds;
  }
  int64_t sum = 0;
  if (__builtin_add_overflow(scaled, nanoseconds, &sum)) {
    return nanoseconds < 0 ? earliestNanoseconds : latestNanoseconds;
  }
  return sum;
}

// A Windows file time: 100-nanosecond ticks since 1601-01-01 (UTC). Ticks past
// the signed range are no valid time and read as the latest.
constexpr int64_t epochNanosecondsOfFileTime(uint64_t ticks) {
  constexpr int64_t ticksBeforeEpoch = 116'444'736'000'000'000;
  if (ticks > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return latestNanoseconds;
  const int64_t sinceEpoch = static_cast<int64_t>(ticks) - ticksBeforeEpoch;
  int64_t scaled = 0;
  if (__builtin_mul_overflow(sinceEpoch, int64_t{100}, &scaled)) {
    return sinceEpoch < 0 ? earliestNanoseconds : latestNanoseconds;
  }
  return scaled;
}

}  // namespace dravik
