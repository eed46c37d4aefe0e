#pragma once

// The case mappings and column widths generated from the Unicode Character
// Database (tools/gen-unicode-tables.py), and the lookups over them.

#include <algorithm>
#include <iterator>
#include <span>

namespace dravik::unicode_tables {

struct Mapping {
  char32_t from;
  char32_t to;
};

// Each table is sorted by `from`; code points not listed map to themselves.
std::span<const Mapping> lowerTable();
std::span<const Mapping> upperTable();
std::span<const Mapping> foldTable();

// Inclusive ranges of code points, sorted and apart.
struct Range {
  char32_t first;
  char32_t last;
};

// What a terminal shows in two columns (East Asian wide and fullwidth), and
// in none (combining marks, format characters, conjoining Hangul jamo).
std::span<const Range> wideRanges();
std::span<const Range> zeroWidthRanges();

inline bool inRanges(std::span<const Range> ranges, char32_t rune) {
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), rune,
                                   [](char32_t r, const Range& range) { return r < range.first; });
  return it != ranges.begin() && rune <= std::prev(it)->last;
}

inline char32_t lookup(std::span<const Mapping> table, char32_t rune) {
  const auto it = std::lower_bound(table.begin(), table.end(), rune,
                                   [](const Mapping& m, char32_t r) { return m.from < r; });
  return it != table.end() && it->from == rune ? it->to : rune;
}

}  // namespace dravik::unicode_tables
