// TEMPORARY stand-in until the paths work lands on main; removed on merge.
#include <cstdlib>

#include "paths/path_rules.h"
#include "paths/user_paths.h"

namespace dravik {
bool portableRelative(std::string_view path) {
  if (path.empty() || path.size() > 1024) return false;
  if (path.find_first_of("\\:*?\"<>|\t") != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view element = path.substr(start, slash - start);
    if (element.empty() || element == "." || element == ".." || element.back() == '.' ||
        element.front() == ' ' || element.back() == ' ')
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}
const std::map<std::string, std::vector<std::string>>& rootNames() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"windows", {"home", "localAppData", "roamingAppData"}},
      {"linux", {"home", "cache", "config", "data", "state"}}};
  return table;
}
Result<platformPaths> userPaths() {
  platformPaths p;
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
  const char* local = std::getenv("LocalAppData");
  p.platform = "windows";
  p.home = home ? home : "";
  p.state = std::string(local ? local : "") + "\\Dravik\\catalogue";
#else
  const char* home = std::getenv("HOME");
  const char* st = std::getenv("XDG_STATE_HOME");
  p.platform = "linux";
  p.home = home ? home : "";
  p.state = std::string(st ? st : "") + "/dravik/catalogue";
#endif
  return p;
}
}  // namespace dravik
