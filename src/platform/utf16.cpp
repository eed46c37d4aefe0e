#include "platform/utf16.h"

#include "base/unicode.h"

namespace dravik::platform {

std::wstring toWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t r = decodeRune(text, pos);
    if (r >= 0x10000) {
      const char32_t v = r - 0x10000;
      out += static_cast<wchar_t>(0xD800 + (v >> 10));
      out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<wchar_t>(r);
    }
  }
  return out;
}

std::string fromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  appendFromWide(out, text);
  return out;
}

void appendFromWide(std::string& out, std::wstring_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t r = static_cast<char16_t>(text[i]);
    if (r >= 0xD800 && r <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    appendUtf8(out, r);  // a lone surrogate is written as U+FFFD
  }
}

}  // namespace dravik::platform
