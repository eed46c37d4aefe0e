#include "base/unicode.h"

#include "base/unicode_tables.h"

namespace dravik {

char32_t decodeRune(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t need = 0;
  char32_t rune = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return replacementChar;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return replacementChar;
    }
    rune = (rune << 6) | (byte(pos + i) & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    ++pos;
    return replacementChar;
  }
  pos += need + 1;
  return rune;
}

void appendUtf8(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = replacementChar;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t r = decodeRune(text, pos);
    if (r == replacementChar && pos == start + 1) {
      appendUtf8(out, replacementChar);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

namespace {

template <class Map>
std::string mapText(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out += static_cast<char>(map(b));
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t r = decodeRune(text, pos);
    if (r == replacementChar && pos == start + 1) {
      out += text[start];  // keep undecodable bytes as they are
    } else {
      appendUtf8(out, map(r));
    }
  }
  return out;
}

}  // namespace

char32_t simpleLower(char32_t r) {
  return unicode_tables::lookup(unicode_tables::lowerTable(), r);
}
char32_t simpleUpper(char32_t r) {
  return unicode_tables::lookup(unicode_tables::upperTable(), r);
}
char32_t simpleFold(char32_t r) {
  return unicode_tables::lookup(unicode_tables::foldTable(), r);
}

std::string toLower(std::string_view text) {
  return mapText(text, simpleLower);
}
std::string toUpper(std::string_view text) {
  return mapText(text, simpleUpper);
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t si = i;
    const size_t sj = j;
    const char32_t ra = decodeRune(a, i);
    const char32_t rb = decodeRune(b, j);
    const bool badA = ra == replacementChar && i == si + 1;
    const bool badB = rb == replacementChar && j == sj + 1;
    if (badA || badB) {
      // Undecodable bytes only match the very same byte.
      if (!(badA && badB && a[si] == b[sj])) return false;
      continue;
    }
    if (ra != rb && simpleFold(ra) != simpleFold(rb)) return false;
  }
  return i == a.size() && j == b.size();
}

int columnWidth(char32_t rune) {
  if (rune < 0x7F) return rune >= 0x20 ? 1 : 0;
  if (isControl(rune) || unicode_tables::inRanges(unicode_tables::zeroWidthRanges(), rune)) {
    return 0;
  }
  return unicode_tables::inRanges(unicode_tables::wideRanges(), rune) ? 2 : 1;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t pos = 0; pos < text.size();) {
    width += static_cast<size_t>(columnWidth(decodeRune(text, pos)));
  }
  return width;
}

bool isSpace(char32_t r) {
  switch (r) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t pos = start;
    if (!isSpace(decodeRune(text, pos))) break;
    start = pos;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 &&
           end - begin < 4) {
      --begin;
    }
    size_t pos = begin;
    const char32_t r = decodeRune(text, pos);
    if (pos != end || !isSpace(r)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace dravik
