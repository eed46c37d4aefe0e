#pragma once

// What the JSON text is made into before RapidJSON reads it, so that it reads
// what the engine accepts.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik {

// The text that RapidJSON reads in place of a JSON text, for the two things the
// engine accepts and RapidJSON refuses:
// - an escaped surrogate that does not pair up becomes the escape of U+FFFD,
//   as invalid UTF-8 already does;
// - a number with an exponent or a long integer part (RapidJSON refuses those
//   beyond the range of a double) becomes "0" padded with spaces, and its
//   literal text is kept, since only the member that reads it may judge it.
// The prepared text has the same length, so RapidJSON's error offsets still
// point into the original.
struct PreparedJson {
  bool changed = false;
  std::string text;  // the prepared text when `changed`, else empty
  // (ordinal of the number among all numbers of the text, its literal)
  std::vector<std::pair<size_t, std::string>> numbers;
};

PreparedJson prepareJson(std::string_view text);

}  // namespace dravik
