#include "trash/directory_sizes.h"

#include <charconv>

#include "base/hex.h"
#include "trash/trash_info.h"

namespace dravik {
namespace {

// A count of at most 19 decimal digits and nothing else.
std::optional<int64_t> count(std::string_view text) {
  int64_t value = 0;
  if (text.empty() || text.size() > 19) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> percentDecodeName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const std::optional<unsigned> high = hexValue(text[i + 1]);
    const std::optional<unsigned> low = hexValue(text[i + 2]);
    if (!high || !low) return std::nullopt;
    out += static_cast<char>(*high * 16 + *low);
    i += 2;
  }
  if (out.empty() || out.find('/') != std::string::npos || out.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return out;
}

std::map<std::string, DirectorySize> parseDirectorySizes(std::string_view text) {
  std::map<std::string, DirectorySize> sizes;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) continue;
    const std::optional<int64_t> bytes = count(line.substr(0, first));
    const std::optional<int64_t> time = count(line.substr(first + 1, second - first - 1));
    // A name is written percent-encoded, so a space in it makes no line.
    const std::string_view encoded = line.substr(second + 1);
    if (encoded.find(' ') != std::string_view::npos) continue;
    const std::optional<std::string> name = percentDecodeName(encoded);
    if (!bytes || !time || !name || *name == "." || *name == "..") continue;
    sizes[*name] = DirectorySize{*bytes, *time};
  }
  return sizes;
}

std::string directorySizesText(const std::map<std::string, DirectorySize>& sizes) {
  std::string text;
  for (const auto& [name, size] : sizes) {
    text += std::to_string(size.bytes) + ' ' + std::to_string(size.recordTime) + ' ' +
            percentEncodePath(name) + '\n';
  }
  return text;
}

}  // namespace dravik
