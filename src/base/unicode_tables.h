#pragma once

#include <algorithm>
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

inline char32_t lookup(std::span<const Mapping> table, char32_t rune) {
  const auto it = std::lower_bound(table.begin(), table.end(), rune,
                                   [](const Mapping& m, char32_t r) { return m.from < r; });
  return it != table.end() && it->from == rune ? it->to : rune;
}

}  // namespace dravik::unicode_tables
