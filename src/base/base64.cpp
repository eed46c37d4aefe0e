#include "base/base64.h"

#include <array>

namespace dravik {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto decodeTable = makeDecodeTable();

std::unexpected<Error> corrupt(size_t offset) {
  return fail("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t quantum = 0;
  int count = 0;
  int padding = 0;
  size_t offset = 0;
  for (; offset < text.size(); ++offset) {
    const char c = text[offset];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (count < 2) return corrupt(offset);
      ++padding;
      ++count;
      if (count == 4) {
        if (padding == 2) {
          out += static_cast<char>(quantum >> 4);
        } else {
          out += static_cast<char>(quantum >> 10);
          out += static_cast<char>(quantum >> 2);
        }
        ++offset;
        break;
      }
      continue;
    }
    if (padding > 0) return corrupt(offset);
    const int8_t v = decodeTable[static_cast<unsigned char>(c)];
    if (v < 0) return corrupt(offset);
    quantum = (quantum << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(quantum >> 16);
      out += static_cast<char>(quantum >> 8);
      out += static_cast<char>(quantum);
      quantum = 0;
      count = 0;
    }
  }
  // Only line breaks may follow the padding.
  for (; offset < text.size(); ++offset) {
    if (text[offset] != '\r' && text[offset] != '\n') return corrupt(offset);
  }
  if (padding > 0 && count != 4) return corrupt(text.size());
  if (padding == 0 && count != 0) return corrupt(text.size());
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto at = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t q = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += alphabet[q >> 18];
    out += alphabet[(q >> 12) & 63];
    out += alphabet[(q >> 6) & 63];
    out += alphabet[q & 63];
  }
  if (bytes.size() - i == 1) {
    const uint32_t q = at(i) << 16;
    out += alphabet[q >> 18];
    out += alphabet[(q >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const uint32_t q = at(i) << 16 | at(i + 1) << 8;
    out += alphabet[q >> 18];
    out += alphabet[(q >> 12) & 63];
    out += alphabet[(q >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace dravik
