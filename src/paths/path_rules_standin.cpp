// TEMPORARY stand-in until the paths work lands on main; removed on merge.
#include <set>
#include <string>

#include "base/unicode.h"
#include "paths/lexical.h"
#include "paths/path_rules.h"

namespace dravik {
bool containsPath(std::string_view base, std::string_view path) {
  const auto rel = paths::relative(base, path);
  if (!rel) return false;
  if (*rel == ".." || rel->starts_with(std::string("..") + paths::separator())) return false;
  return !paths::isAbsolute(*rel);
}
bool portableRelative(std::string_view path) {
  if (path.empty() || path.size() > 1024) return false;
  if (path.find_first_of("\\:*?\"<>|") != std::string_view::npos) return false;
  size_t pos = 0;
  while (pos < path.size()) {
    const char32_t r = decodeRune(path, pos);
    if (r <= 0x1F || (r >= 0x7F && r <= 0x9F)) return false;
  }
  static const std::set<std::string> devices = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",    "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8",    "LPT9",
      "CONIN$", "CONOUT$"};
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view element = path.substr(start, slash - start);
    if (element.empty() || element == "." || element == ".." || element.back() == '.' ||
        trimSpace(element) != element)
      return false;
    if (devices.contains(toUpper(element.substr(0, element.find('.'))))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}
bool isPrivate(std::string_view path) {
  static const std::set<std::string> names = {
      ".ssh", ".gnupg", ".aws", ".kube", ".password-store", ".git", ".netrc", ".npmrc",
      "keychains", "credentials", "credential locker", "credentials.json", "auth.json"};
  std::string text = toLower(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    if (names.contains(text.substr(start, slash - start))) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}
}  // namespace dravik
