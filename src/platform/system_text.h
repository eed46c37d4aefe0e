#pragma once

#include <string>

namespace dravik::platform {

// A system's message as this program writes errors: surrounding white space
// and a final full stop removed, the first word in lower case unless it is an
// acronym ("The file" -> "the file", "NTFS" stays).
inline std::string asErrorText(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  text.erase(0, start);
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace dravik::platform
