#include "paths/user_paths.h"

#include <array>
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

Result<std::string> PlatformPaths::ruleTarget(const RulePath& target) const {
  const PathStyle pathStyle = style();
  const auto root = roots.find(target.root);
  if (root == roots.end() || !paths::isAbsolute(root->second, pathStyle) ||
      !containsPath(home, root->second, pathStyle) || !portableRelative(target.path)) {
    return fail("invalid catalogue path");
  }
  const std::string path =
      paths::join(root->second, paths::fromSlash(target.path, pathStyle), pathStyle);

  const std::optional<std::string> fromHome = paths::relativeInside(home, path, pathStyle);
  if (!fromHome) {
    return fail("catalogue path is outside the user profile");
  }
  const std::string key = toLower(paths::toSlash(*fromHome, pathStyle));
  // The engine's own state and whatever already sits in a Trash are never
  // cleaned, whatever a catalogue says.
  const bool ownPlace =
      overlaps(path, state, pathStyle) || overlaps(path, trash, pathStyle) || namesTrash(key);
  if (protectedRoots().contains(key) || isPrivate(key) || ownPlace) {
    return fail("protected catalogue path");
  }
  return path;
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
