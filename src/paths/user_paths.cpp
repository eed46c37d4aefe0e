#include "paths/user_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/unicode.h"
#include "paths/path_rules.h"
#include "platform/environment.h"
#include "platform/fs.h"

namespace dravik {
namespace {

using paths::PathStyle;

std::string variable(const EnvironmentLookup& environment, std::string_view name) {
  return environment(name).value_or("");
}

Result<PlatformPaths> windowsPaths(const EnvironmentLookup& environment,
                                   const LinkResolver& resolve) {
  constexpr PathStyle style = PathStyle::windows;
  const std::string home = variable(environment, "USERPROFILE");
  if (home.empty()) return fail("%userprofile% is not defined");
  Result<std::string> resolved = resolve(home);
  if (!resolved) return failWrapped("open home folder", resolved.error());

  PlatformPaths result(Platform::windows);
  result.environment = environment;
  result.home = std::move(*resolved);
  result.roots["home"] = result.home;
  // Taken as the environment gives them; ruleTarget judges them.
  result.roots["localAppData"] = variable(environment, "LocalAppData");
  result.roots["roamingAppData"] = variable(environment, "AppData");
  result.state = paths::join({result.roots["localAppData"], "Dravik", "catalogue"}, style);
  if (!paths::isAbsolute(result.state, style)) {
    return fail("the system app data folder is unavailable");
  }
  return result;
}

Result<PlatformPaths> linuxPaths(const EnvironmentLookup& environment,
                                 const LinkResolver& resolve) {
  constexpr PathStyle style = PathStyle::posix;
  const std::string home = variable(environment, "HOME");
  if (home.empty()) return fail("$HOME is not defined");
  Result<std::string> resolved = resolve(home);
  if (!resolved) return failWrapped("open home folder", resolved.error());

  PlatformPaths result(Platform::gnuLinux);
  result.environment = environment;
  result.home = std::move(*resolved);
  result.roots["home"] = result.home;
  // The base-directory variables count only when absolute; otherwise their
  // standard place in the home folder applies.
  struct BaseDirectory {
    std::string_view root;
    std::string_view variable;
    std::string_view fallback;
  };
  static constexpr std::array<BaseDirectory, 4> baseDirectories = {{
      {"cache", "XDG_CACHE_HOME", ".cache"},
      {"config", "XDG_CONFIG_HOME", ".config"},
      {"data", "XDG_DATA_HOME", ".local/share"},
      {"state", "XDG_STATE_HOME", ".local/state"},
  }};
  for (const BaseDirectory& base : baseDirectories) {
    std::string folder = variable(environment, base.variable);
    if (!paths::isAbsolute(folder, style)) folder = paths::join(result.home, base.fallback, style);
    result.roots[std::string(base.root)] = std::move(folder);
  }
  result.state = paths::join({result.roots["state"], "dravik", "catalogue"}, style);
  if (!paths::isAbsolute(result.state, style)) {
    return fail("the system app data folder is unavailable");
  }
  result.trash = paths::join(result.roots["data"], "Trash", style);
  return result;
}

// `a` and `b` are the same folder or one lies in the other.
bool overlaps(std::string_view a, std::string_view b, PathStyle style) {
  return !a.empty() && !b.empty() && (containsPath(a, b, style) || containsPath(b, a, style));
}

}  // namespace

PlatformPaths::PlatformPaths(Platform platform)
    : platform_(platform),
      style_(platform == Platform::windows ? PathStyle::windows : PathStyle::posix) {}

struct PlatformPaths::Start {
  std::string folder;  // absolute, clean
  std::string below;   // "/" separated, may hold the "*"; empty: the folder itself
  // When a variable gave the folder: folders the target must not hold.
  std::vector<std::string> homes;
};

namespace {

// The index of the element of `elements` that holds a "*", if any.
std::optional<size_t> patternElement(const std::vector<std::string_view>& elements) {
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].find('*') != std::string_view::npos) return i;
  }
  return std::nullopt;
}

std::string joinSlash(const std::vector<std::string_view>& elements, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) joined += '/';
    joined += elements[i];
  }
  return joined;
}

}  // namespace

Result<PlatformPaths::Start> PlatformPaths::startOf(const RulePath& target) const {
  const PathStyle pathStyle = style();
  const auto root = roots.find(target.root);
  const bool rootUsable = root != roots.end() && paths::isAbsolute(root->second, pathStyle) &&
                          containsPath(home, root->second, pathStyle);
  const bool pathUsable = portableRelative(target.path) || portablePattern(target.path);
  const auto valueOf = [this](const RuleVariable& variable) {
    return environment ? environment(variable.name).value_or("") : std::string();
  };
  for (size_t i = 0; i < target.variables.size(); ++i) {
    const std::string value = valueOf(target.variables[i]);
    // An empty variable counts as unset, as the tools read them.
    if (value.empty()) continue;
    const std::string& below = target.variables[i].path;
    if (!paths::isAbsolute(value, pathStyle) ||
        (!below.empty() && !portableRelative(below) && !portablePattern(below))) {
      return fail("invalid catalogue path");
    }
    // Elements that the system reads differently from the lexical path (a
    // ".." after a link, a name it trims, a stream) make the value unusable.
    for (const std::string_view element : paths::split(value, pathStyle)) {
      if (element == "." || element == "..") return fail("invalid catalogue path");
    }
    const std::string folder = paths::clean(value, pathStyle);
    const std::optional<std::string> fromHome = paths::relativeInside(home, folder, pathStyle);
    if (!fromHome) {
      return fail("catalogue path is outside the user profile");
    }
    if (*fromHome != "." && !portableRelative(paths::toSlash(*fromHome, pathStyle))) {
      return fail("invalid catalogue path");
    }
    Start start{folder, below, {}};
    // What the tool keeps beside its store: the folder above the default
    // target (above its pattern name), and the later variables' folders.
    if (rootUsable && pathUsable) {
      const std::vector<std::string_view> elements = paths::split(target.path, PathStyle::posix);
      const size_t kept =
          std::min(elements.size() - 1, patternElement(elements).value_or(SIZE_MAX));
      start.homes.push_back(paths::join(
          root->second, paths::fromSlash(joinSlash(elements, kept), pathStyle), pathStyle));
    }
    for (size_t j = i + 1; j < target.variables.size(); ++j) {
      const std::string other = valueOf(target.variables[j]);
      if (paths::isAbsolute(other, pathStyle))
        start.homes.push_back(paths::clean(other, pathStyle));
    }
    return start;
  }
  if (!rootUsable || !pathUsable) return fail("invalid catalogue path");
  return Start{root->second, target.path, {}};
}

Result<std::string> PlatformPaths::checkedTarget(const std::string& path,
                                                 const Start& start) const {
  const PathStyle pathStyle = style();
  const std::optional<std::string> fromHome = paths::relativeInside(home, path, pathStyle);
  if (!fromHome) {
    return fail("catalogue path is outside the user profile");
  }
  const std::string key = toLower(paths::toSlash(*fromHome, pathStyle));
  // The engine's own state and whatever already sits in a Trash are never
  // cleaned, whatever a catalogue says.
  const bool ownPlace =
      overlaps(path, state, pathStyle) || overlaps(path, trash, pathStyle) || namesTrash(key);
  if (key == "." || protectedRoots().contains(key) || isPrivate(key) || ownPlace) {
    return fail("protected catalogue path");
  }
  for (const std::string& toolHome : start.homes) {
    if (containsPath(path, toolHome, pathStyle)) return fail("protected catalogue path");
  }
  return path;
}

Result<std::string> PlatformPaths::ruleTarget(const RulePath& target) const {
  TRY_ASSIGN(const Start start, startOf(target));
  if (start.below.find('*') != std::string::npos) return fail("invalid catalogue path");
  const std::string path =
      start.below.empty()
          ? start.folder
          : paths::join(start.folder, paths::fromSlash(start.below, style()), style());
  return checkedTarget(path, start);
}

Result<TargetPattern> PlatformPaths::rulePattern(const RulePath& target) const {
  TRY_ASSIGN(const Start start, startOf(target));
  if (!portablePattern(start.below)) return fail("invalid catalogue path");
  const std::vector<std::string_view> elements = paths::split(start.below, PathStyle::posix);
  const size_t at = *patternElement(elements);
  TargetPattern pattern{
      paths::join(start.folder, paths::fromSlash(joinSlash(elements, at), style()), style()),
      std::string(elements[at])};
  if (!containsPath(home, pattern.folder, style())) {
    return fail("catalogue path is outside the user profile");
  }
  return pattern;
}

Result<std::string> PlatformPaths::patternTarget(const RulePath& target,
                                                 std::string_view name) const {
  TRY_ASSIGN(const Start start, startOf(target));
  if (!portablePattern(start.below)) return fail("invalid catalogue path");
  std::vector<std::string_view> elements = paths::split(start.below, PathStyle::posix);
  const size_t at = *patternElement(elements);
  if (!matchesPattern(elements[at], name, style()) || !portableRelative(name) ||
      name.find('/') != std::string_view::npos) {
    return fail("invalid catalogue path");
  }
  elements[at] = name;
  const std::string path = paths::join(
      start.folder, paths::fromSlash(joinSlash(elements, elements.size()), style()), style());
  return checkedTarget(path, start);
}

Platform nativePlatform() {
  return paths::nativeStyle == PathStyle::windows ? Platform::windows : Platform::gnuLinux;
}

const std::map<Platform, std::vector<std::string>>& rootNames() {
  static const std::map<Platform, std::vector<std::string>> names = {
      {Platform::windows, {"home", "localAppData", "roamingAppData"}},
      {Platform::gnuLinux, {"home", "cache", "config", "data", "state"}},
  };
  return names;
}

Result<PlatformPaths> userPathsFrom(Platform platform, const EnvironmentLookup& environment,
                                    const LinkResolver& resolve) {
  if (platform == Platform::windows) return windowsPaths(environment, resolve);
  return linuxPaths(environment, resolve);
}

Result<PlatformPaths> userPaths() {
  return userPathsFrom(nativePlatform(), platform::environmentVariable, platform::resolveLinks);
}

Result<ScanFolder> scanRoot(const std::string& path, const std::string& home) {
  const std::string& requested = path.empty() ? home : path;
  if (!paths::isAbsolute(requested)) return fail("choose an absolute folder path");
  Result<std::string> resolved = platform::resolveLinks(requested);
  if (!resolved) return failWrapped("open scan folder", resolved.error());
  Result<FileInfo> info = scanFolderStatus(*resolved);
  if (!info || !info->isDir || isLink(*info)) {
    return fail("the scan location must be an accessible folder");
  }
  return ScanFolder{std::move(*resolved), std::move(*info)};
}

}  // namespace dravik
