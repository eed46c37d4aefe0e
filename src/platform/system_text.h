#pragma once

// System and library messages made to read as this program's errors.

#include <algorithm>
#include <string>

#include "base/ascii.h"

namespace dravik::platform {

// The one place where a system's or a library's message (strerror,
// FormatMessage, curl) takes the form of this program's errors: surrounding
// white space and a final full stop removed, the first word in lower case
// unless it is an acronym ("The file" -> "the file", "NTFS" stays).
inline std::string asErrorText(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  text.erase(0, start);
  // An acronym ("NTFS", "I/O", "IPv6") has another capital in its first word.
  const size_t wordEnd = std::min(text.find(' '), text.size());
  bool acronym = false;
  for (size_t i = 1; i < wordEnd; ++i) acronym = acronym || ascii::isUpper(text[i]);
  if (!text.empty() && !acronym) text[0] = ascii::toLower(text[0]);
  return text;
}

}  // namespace dravik::platform
