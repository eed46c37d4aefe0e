#pragma once

// The user's folders, and the turning of outside paths (catalogue rule paths,
// the requested scan folder) into trusted absolute paths.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/lexical_path.h"
#include "domain/platform.h"
#include "paths/rule_path.h"
#include "platform/file_info.h"

namespace dravik {

// Reads an environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// A rule path's name that holds a "*": the folder whose listing it is matched
// against, and the name itself.
struct TargetPattern {
  std::string folder;  // absolute, lexical
  std::string name;
};

// The user's folders; built once, never changed.
struct PlatformPaths {
  // The platform, and with it the path style, is fixed for the life of the value.
  explicit PlatformPaths(Platform platform);

  Platform platform() const { return platform_; }
  // Windows rules on Windows, POSIX rules otherwise.
  paths::PathStyle style() const { return style_; }

  std::string home;                          // absolute, links resolved, canonical form
  std::map<std::string, std::string> roots;  // root name -> folder, as rule paths name them
  std::string state;                         // the engine's per-user state folder
  std::string trash;                         // the user's own Trash folder; empty on Windows
  // The variables that rule paths name; none are set when it is empty.
  EnvironmentLookup environment;

  // The absolute target of a catalogue rule path without a "*"; lexical, the
  // target need not exist. A variable of the path that is set gives the start
  // in place of the root; its value must be an absolute folder in the home
  // folder, and the target may then not hold the folder above the default
  // target or another set variable's folder (the tool's own home, with what
  // else it keeps there). Fails with "invalid catalogue path", "catalogue path
  // is outside the user profile" or "protected catalogue path" (which also
  // covers the home folder itself, the state folder and every Trash or
  // Recycle Bin folder).
  Result<std::string> ruleTarget(const RulePath& target) const;

  // Where the names of a rule path with a "*" are looked for, its start chosen
  // as ruleTarget chooses it; fails as ruleTarget does.
  Result<TargetPattern> rulePattern(const RulePath& target) const;
  // The target of a rule path with a "*" for the listed name `name`, checked
  // as ruleTarget checks a target; "invalid catalogue path" when the name does
  // not match.
  Result<std::string> patternTarget(const RulePath& target, std::string_view name) const;

 private:
  // Where a rule path starts: its root and path, or a set variable's.
  struct Start;
  Result<Start> startOf(const RulePath& target) const;
  Result<std::string> checkedTarget(const std::string& path, const Start& start) const;

  Platform platform_;
  paths::PathStyle style_;
};

// The platform of this build.
Platform nativePlatform();

// Platform -> the root names that a rule path may use there, in order.
const std::map<Platform, std::vector<std::string>>& rootNames();

// Where the user's folders are: from the environment, the home folder's links
// resolved. Fails when the home folder or the state folder cannot be had.
Result<PlatformPaths> userPaths();

// userPaths with its sources given: `platform` picks the rules, `environment`
// reads a variable (and stays in the result for rule paths), `resolve`
// resolves links.
using LinkResolver = std::function<Result<std::string>(const std::string& path)>;
Result<PlatformPaths> userPathsFrom(Platform platform, const EnvironmentLookup& environment,
                                    const LinkResolver& resolve);

struct ScanFolder {
  std::string path;  // links resolved, canonical form
  FileInfo info;     // its status, taken without following links
};

// Checks the requested scan folder (empty: `home`) and resolves its links.
Result<ScanFolder> scanRoot(const std::string& path, const std::string& home);

}  // namespace dravik
