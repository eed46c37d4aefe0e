#include "wire/json_writer.h"

#include <charconv>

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

void JsonWriter::appendEscaped(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out_ += '"';
  size_t pos = 0;
  size_t plainStart = 0;
  const auto flush = [&](size_t end) { out_.append(text.data() + plainStart, end - plainStart); };
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x80) {
      const size_t start = pos;
      const char32_t rune = decodeRune(text, pos);
      const bool invalid = rune == replacementChar && pos == start + 1;
      if (invalid || rune == 0x2028 || rune == 0x2029) {
        flush(start);
        if (invalid) {
          out_ += "\xEF\xBF\xBD";
        } else {
          out_ += rune == 0x2028 ? "\\u2028" : "\\u2029";
        }
        plainStart = pos;
      }
      continue;
    }
    const char* escape = nullptr;
    switch (b) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '<':
        escape = "\\u003c";
        break;
      case '>':
        escape = "\\u003e";
        break;
      case '&':
        escape = "\\u0026";
        break;
      default:
        break;
    }
    if (escape != nullptr) {
      flush(pos);
      out_ += escape;
      plainStart = ++pos;
    } else if (b < 0x20) {
      flush(pos);
      out_ += "\\u00";
      out_ += hex[b >> 4];
      out_ += hex[b & 0xF];
      plainStart = ++pos;
    } else {
      ++pos;
    }
  }
  flush(pos);
  out_ += '"';
}

}  // namespace dravik
