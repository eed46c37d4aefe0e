#include "wire/json_prepare.h"

#include <cstddef>
#include <optional>

#include "base/ascii.h"
#include "base/hex.h"

namespace dravik {
namespace {

std::optional<unsigned> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const std::optional<unsigned> digit = hexValue(text[i]);
    if (!digit) return std::nullopt;
    value = value << 4 | *digit;
  }
  return value;
}

bool isHigh(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The end of the JSON number grammar -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
// starting at `at`, and whether the literal is one RapidJSON may refuse for
// its size; nullopt when the text there is no complete number.
struct NumberToken {
  size_t end = 0;
  bool large = false;
};

std::optional<NumberToken> scanNumber(std::string_view text, size_t at) {
  size_t i = at;
  const size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  const size_t integerStart = i;
  if (i < n && text[i] == '0') {
    ++i;
  } else if (i < n && ascii::isDigit(text[i])) {
    while (i < n && ascii::isDigit(text[i])) ++i;
  } else {
    return std::nullopt;
  }
  // 18 digits always fit the integers RapidJSON reads exactly.
  bool large = i - integerStart > 18;
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !ascii::isDigit(text[i])) return std::nullopt;
    while (i < n && ascii::isDigit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !ascii::isDigit(text[i])) return std::nullopt;
    while (i < n && ascii::isDigit(text[i])) ++i;
    large = true;
  }
  return NumberToken{i, large};
}

bool continuesNumber(char c) {
  return ascii::isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

PreparedJson prepareJson(std::string_view text) {
  PreparedJson prepared;
  const auto edit = [&]() -> std::string& {
    if (!prepared.changed) {
      prepared.text.assign(text);
      prepared.changed = true;
    }
    return prepared.text;
  };
  const size_t n = text.size();
  size_t numbers = 0;
  bool inString = false;
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (inString) {
      if (c == '"') {
        inString = false;
        ++i;
      } else if (c != '\\') {
        ++i;
      } else if (i + 1 >= n || text[i + 1] != 'u') {
        i += 2;
      } else {
        const std::optional<unsigned> unit = hex4(text, i + 2);
        if (!unit) {
          i += 2;  // a bad escape: RapidJSON refuses it
          continue;
        }
        if (isHigh(*unit) && i + 12 <= n && text[i + 6] == '\\' && text[i + 7] == 'u') {
          const std::optional<unsigned> next = hex4(text, i + 8);
          if (next && isLow(*next)) {
            i += 12;
            continue;
          }
        }
        if (isHigh(*unit) || isLow(*unit)) edit().replace(i, 6, "\\uFFFD");
        i += 6;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      ++i;
      continue;
    }
    if (c == '-' || ascii::isDigit(c)) {
      // Outside strings only a number holds these characters, so the k-th run
      // of them is the k-th number RapidJSON reports.
      size_t end = i;
      while (end < n && continuesNumber(text[end])) ++end;
      const std::optional<NumberToken> token = scanNumber(text, i);
      if (token && token->end == end && token->large) {
        prepared.numbers.emplace_back(numbers, std::string(text.substr(i, end - i)));
        edit().replace(i, end - i, "0" + std::string(end - i - 1, ' '));
      }
      ++numbers;
      i = end;
      continue;
    }
    ++i;
  }
  return prepared;
}

}  // namespace dravik
