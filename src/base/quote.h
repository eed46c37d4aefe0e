#pragma once

// Text quoted for a message, so that a name with control characters or
// invalid bytes reads unambiguously.

#include <string>
#include <string_view>

namespace dravik {

// `text` in double quotes for a message: a backslash before '"' and '\', the
// usual escapes (\n, \t, ...) for control characters, \xNN for other control
// characters and bytes that are not UTF-8, and \uNNNN or \UNNNNNNNN for other
// characters that are not printable. Printable means a letter, mark, number,
// punctuation or symbol, or the ASCII space.
std::string quote(std::string_view text);

bool isPrintable(char32_t rune);

}  // namespace dravik
