#include "base/quote.h"

#include <algorithm>

#include "base/hex.h"
#include "base/printable_table.h"
#include "base/unicode.h"

namespace dravik {
bool isPrintable(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  const auto ranges = unicode_tables::printableRanges();
  const auto it = std::upper_bound(
      ranges.begin(), ranges.end(), rune,
      [](char32_t r, const unicode_tables::PrintableRange& range) { return r < range.first; });
  return it != ranges.begin() && rune <= std::prev(it)->last;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t rune = decodeRune(text, pos);
    if (rune == replacementChar && pos == start + 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[start]), 2);
      continue;
    }
    if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
      continue;
    }
    if (isPrintable(rune)) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    switch (rune) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (rune < 0x20 || rune == 0x7F) {
          out += "\\x";
          appendHex(out, rune, 2);
        } else if (rune < 0x10000) {
          out += "\\u";
          appendHex(out, rune, 4);
        } else {
          out += "\\U";
          appendHex(out, rune, 8);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace dravik
