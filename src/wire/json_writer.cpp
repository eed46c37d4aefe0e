#include "wire/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "base/hex.h"
#include "base/unicode.h"

namespace dravik {

void JsonWriter::beginObject() {
  separate();
  out_ += '{';
}

void JsonWriter::endObject() {
  out_ += '}';
  needComma_ = true;
}

void JsonWriter::beginArray() {
  separate();
  out_ += '[';
}

void JsonWriter::endArray() {
  out_ += ']';
  needComma_ = true;
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendEscaped(name);
  out_ += ':';
}

void JsonWriter::string(std::string_view text) {
  separate();
  appendEscaped(text);
  needComma_ = true;
}

void JsonWriter::integer(int64_t value) {
  separate();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
  needComma_ = true;
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  needComma_ = true;
}

void JsonWriter::null() {
  separate();
  out_ += "null";
  needComma_ = true;
}

namespace {

// Bytes that can be copied as they are: printable ASCII other than the quote,
// the backslash and the three characters kept out of embedded HTML.
constexpr std::array<bool, 256> makePlainTable() {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = true;
  plain['"'] = plain['\\'] = plain['<'] = plain['>'] = plain['&'] = false;
  return plain;
}
constexpr auto plainByte = makePlainTable();

}  // namespace

void JsonWriter::appendEscaped(std::string_view text) {
  // Every input byte becomes at most six output bytes (\u00XX), so the text is
  // escaped straight into reserved space instead of many small appends.
  const size_t old = out_.size();
  const size_t worst = old + text.size() * 6 + 2;
  if (out_.capacity() < worst) out_.reserve(std::max(worst, out_.capacity() * 2));
  out_.resize_and_overwrite(worst, [&](char* buffer, size_t) {
    char* p = buffer + old;
    const char* const data = text.data();
    const size_t size = text.size();
    const auto put = [&](std::string_view s) {
      std::memcpy(p, s.data(), s.size());
      p += s.size();
    };
    *p++ = '"';
    size_t pos = 0;
    while (pos < size) {
      const unsigned char b = static_cast<unsigned char>(data[pos]);
      if (plainByte[b]) {
        *p++ = static_cast<char>(b);
        ++pos;
        continue;
      }
      if (b >= 0x80) {
        const size_t start = pos;
        const char32_t rune = decodeRune(text, pos);
        if (rune == replacementChar && pos == start + 1) {
          put("\xEF\xBF\xBD");
        } else if (rune == 0x2028 || rune == 0x2029) {
          put(rune == 0x2028 ? "\\u2028" : "\\u2029");
        } else {
          put(text.substr(start, pos - start));
        }
        continue;
      }
      ++pos;
      switch (b) {
        case '"':
          put("\\\"");
          break;
        case '\\':
          put("\\\\");
          break;
        case '\n':
          put("\\n");
          break;
        case '\r':
          put("\\r");
          break;
        case '\t':
          put("\\t");
          break;
        case '<':
          put("\\u003c");
          break;
        case '>':
          put("\\u003e");
          break;
        case '&':
          put("\\u0026");
          break;
        default: {
          const char escape[6] = {'\\', 'u', '0', '0', hexDigit(b >> 4), hexDigit(b)};
          put(std::string_view(escape, sizeof escape));
        }
      }
    }
    *p++ = '"';
    return static_cast<size_t>(p - buffer);
  });
}

}  // namespace dravik
