#include "trash/trash_info.h"

#include <cstdio>

#include "base/ascii.h"
#include "base/hex.h"

namespace dravik {
namespace {

// The longest file name that Linux file systems take.
constexpr size_t maxNameBytes = 255;

bool unreserved(unsigned char c) {
  return ascii::isAlpha(static_cast<char>(c)) || ascii::isDigit(static_cast<char>(c)) || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '/';
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      appendPercentEscape(out, c);
    }
  }
  return out;
}

std::string trashInfoText(std::string_view path, const std::tm& deletedAt) {
  char date[96];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", deletedAt.tm_year + 1900,
                deletedAt.tm_mon + 1, deletedAt.tm_mday, deletedAt.tm_hour, deletedAt.tm_min,
                deletedAt.tm_sec);
  return "[Trash Info]\nPath=" + percentEncodePath(path) + "\nDeletionDate=" + date + "\n";
}

std::string trashEntryName(std::string_view name, int attempt) {
  const std::string suffix = attempt <= 1 ? "" : "." + std::to_string(attempt);
  const size_t room = maxNameBytes - trashInfoSuffix.size() - suffix.size();
  if (name.size() > room) {
    size_t cut = room;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return std::string(name) + suffix;
}

}  // namespace dravik
