#pragma once

// The code points a message may show as they are, generated from the Unicode
// Character Database (tools/gen-unicode-tables.py).

#include <span>

namespace dravik::unicode_tables {

struct PrintableRange {
  char32_t first;
  char32_t last;
};

// Inclusive ranges above U+007F of letters, marks, numbers, punctuation and
// symbols, sorted by `first`.
std::span<const PrintableRange> printableRanges();

}  // namespace dravik::unicode_tables
