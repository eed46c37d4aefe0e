#pragma once

// UTF-8 decoding and repair, case mapping and folding, white space and the
// columns a terminal shows: Unicode as the engine and the client need it,
// without a locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

inline constexpr char32_t replacementChar = 0xFFFD;

// Decodes the code point at pos and advances pos. An invalid or truncated
// sequence yields U+FFFD and advances by one byte.
char32_t decodeRune(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t rune);

// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
std::string sanitizeUtf8(std::string_view text);

// Unicode simple per-code-point mappings, without locale rules.
char32_t simpleLower(char32_t rune);
char32_t simpleUpper(char32_t rune);
char32_t simpleFold(char32_t rune);

std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
// Equality by simple case folding, code point by code point.
bool equalFold(std::string_view a, std::string_view b);

// General category Cc: the C0 controls, DEL and the C1 controls.
constexpr bool isControl(char32_t rune) {
  return rune <= 0x1F || (rune >= 0x7F && rune <= 0x9F);
}

// The columns a terminal shows `rune` in: 2 for East Asian wide and
// fullwidth characters, 0 for combining marks, format characters and
// controls (which callers replace before showing text), 1 for the rest.
int columnWidth(char32_t rune);
// The columns of UTF-8 text, each invalid byte counted as one U+FFFD.
size_t displayWidth(std::string_view text);

// Unicode White_Space property.
bool isSpace(char32_t rune);
std::string_view trimSpace(std::string_view text);

}  // namespace dravik
