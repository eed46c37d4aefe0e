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
#include "paths/rule_path.h"
#include "platform/file_info.h"
#include "platform/fs.h"

namespace dravik {

// The user's folders; built once, never changed.
struct PlatformPaths {
  std::string platform;                      // "windows" or "linux"
  std::string home;                          // absolute, links resolved, canonical form
  std::map<std::string, std::string> roots;  // root name -> folder, as rule paths name them
  std::string state;                         // the engine's per-user state folder
  std::string trash;                         // the user's own Trash folder; empty on Windows

  // Windows rules for "windows", POSIX rules otherwise.
  paths::PathStyle style() const;

  // The absolute target of a catalogue rule path; lexical, the target need not
  // exist. Fails with "invalid catalogue path", "catalogue path is outside the
  // user profile" or "protected catalogue path" (which also covers the state
  // folder and every Trash or Recycle Bin folder).
  Result<std::string> ruleTarget(const RulePath& target) const;
};

// The platform name of this build: "windows" or "linux".
std::string_view nativePlatform();

// Platform name -> the root names that a rule path may use there, in order.
const std::map<std::string, std::vector<std::string>, std::less<>>& rootNames();

// Where the user's folders are: from the environment, the home folder's links
// resolved. Fails when the home folder or the state folder cannot be had.
Result<PlatformPaths> userPaths();

// userPaths with its sources given: `platform` picks the rules ("windows" or
// "linux"), `environment` reads a variable, `resolve` resolves links.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
using LinkResolver = std::function<Result<std::string>(const std::string& path)>;
Result<PlatformPaths> userPathsFrom(std::string_view platform, const EnvironmentLookup& environment,
                                    const LinkResolver& resolve);

struct ScanFolder {
  std::string path;  // links resolved, canonical form
  FileInfo info;     // its status, taken without following links
};

// Checks the requested scan folder (empty: `home`) and resolves its links.
Result<ScanFolder> scanRoot(const std::string& path, const std::string& home);

}  // namespace dravik
