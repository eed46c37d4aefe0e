// TEMPORARY stand-in until the paths work lands on main; removed on merge.
#include <cstdlib>

#include "paths/path_rules.h"
#include "paths/rule_path.h"
#include "paths/user_paths.h"

#include <set>

#include "base/unicode.h"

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
Result<std::string> ruleTarget(const platformPaths& p, const rulePath& t) {
#ifdef _WIN32
  const char sep = '\\';
#else
  const char sep = '/';
#endif
  const auto root = p.roots.find(t.Root);
  if (root == p.roots.end() || root->second.empty() || !portableRelative(t.Path) ||
      !(root->second == p.home || root->second.starts_with(p.home + sep)))
    return fail("invalid catalogue path");
  std::string target = root->second + sep + t.Path;
  for (char& c : target)
    if (c == '/') c = sep;
  std::string key = toLower(target.substr(p.home.size() + 1));
  for (char& c : key)
    if (c == '\\') c = '/';
  static const std::set<std::string> protectedRoots = {
      "desktop",       "documents",       "downloads",        "pictures",
      "videos",        "music",           "public",           "appdata",
      "appdata/local", "appdata/roaming", "appdata/locallow", ".cache",
      ".config",       ".local",          ".local/share",     ".local/state",
      ".var",          ".var/app",        "library",          "onedrive"};
  static const std::set<std::string> privateComponents = {
      ".ssh",     ".gnupg", ".aws",      ".kube",       ".password-store",   ".git",
      ".netrc",   ".npmrc", "keychains", "credentials", "credential locker", "credentials.json",
      "auth.json"};
  bool isPrivate = false;
  for (size_t start = 0;;) {
    const size_t slash = key.find('/', start);
    if (privateComponents.contains(key.substr(start, slash - start))) isPrivate = true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const auto within = [&](const std::string& base, const std::string& path) {
    return path == base || path.starts_with(base + sep);
  };
  if (protectedRoots.contains(key) || isPrivate ||
      (!p.state.empty() && (within(target, p.state) || within(p.state, target))))
    return fail("protected catalogue path");
  return target;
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
