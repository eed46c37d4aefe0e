#pragma once

// Sums of sizes that saturate, so that no figure a person sees wraps into a
// negative size.

#include <cstdint>
#include <limits>

namespace dravik {

// Sizes are signed 64-bit byte counts; a sum that would leave that range stays
// at its end instead, so a few huge sparse files read as "at least this much"
// rather than as a negative size.
constexpr int64_t addBytes(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace dravik
