#pragma once

// The catalogue document: its rules, AI-tool markers and project stacks,
// decoded and checked as a whole, and the limits it is held to.

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/category.h"
#include "domain/platform.h"
#include "domain/safety.h"
#include "paths/rule_path.h"

namespace dravik {

// The largest catalogue document accepted, in bytes.
inline constexpr int64_t catalogSizeLimit = 2'000'000;
// Paths one rule may give for one platform.
inline constexpr size_t maxRulePaths = 100;
// Variables one rule path may name, and the longest name of one.
inline constexpr size_t maxRuleVariables = 8;
inline constexpr size_t maxVariableNameBytes = 64;
// The longest rule id, as ruleId() allows it.
inline constexpr size_t maxRuleIdBytes = 80;
// The one document layout this engine reads.
inline constexpr int64_t catalogSchema = 1;

// An AI-tool marker: a file inside a project whose presence shows the tool is used.
struct Marker {
  std::string file;
  std::string tool;
};

// A folder that a stack's build writes directly inside the project folder.
struct ArtifactFolder {
  // The exact name; in ProjectStack::artifactPatterns, a prefix followed by "*".
  std::string name;
  // A file that must lie directly inside the folder, as a regular file and not
  // a link, for the folder to count; empty when the name alone is enough.
  std::string marker{};
  // Build files the tool itself writes directly inside the folder, so that
  // they do not make it a nested source (Next.js writes ".next/package.json").
  std::vector<std::string> ownFiles{};
  // The tool fills the folder with other packages, build files and all
  // ("node_modules", Elixir's "deps"): only the folder's own listing decides
  // whether it is a nested source. Any other artefact holding a build file
  // anywhere inside is someone's source and never offered. Ignored by older engines.
  bool holdsPackages = false;
  // What moving the folder loses, in a sentence, added to the note of the
  // project whose artefact it is; empty when nothing is. Ignored by older engines.
  std::string note{};
  // The folder counts only while everything directly inside it is a folder:
  // the .NET SDK builds into "bin/<configuration>/", so files directly in
  // "bin" were put there by hand (a committed DLL with its ".refresh").
  // Ignored by older engines.
  bool onlyFolders = false;
};

// One kind of development project: the build files that mark its folder and
// the artefact folders its builds make there.
struct ProjectStack {
  std::string name;  // shown to the user, for example "Node.js"
  // Each one an exact file name, a pattern "*.ext" for names ending in ".ext",
  // or "folder/file" for a file inside a subfolder.
  std::vector<std::string> buildFiles;
  std::vector<ArtifactFolder> artifacts;
  // Artefact folders named by a pattern "prefix*" ("cmake-build-*"). Older
  // engines ignore this member, so each stack keeps plain artifacts as well.
  std::vector<ArtifactFolder> artifactPatterns{};
  // Files that make the folder directly holding them a build tree of this
  // stack wherever projects are searched ("CMakeCache.txt"), whatever its name
  // and whether or not its parent is a project. Ignored by older engines.
  std::vector<std::string> buildTreeFiles{};
  // The same for folders, each an exact name or "*.ext": "meson-private"
  // (Meson), "*.tlog" (MSBuild's tracking logs). A stack's plain artefacts
  // need no proof for these. Ignored by older engines.
  std::vector<std::string> buildTreeFolders{};
  // Build tools write the stack's build files into their own outputs (CMake's
  // and Meson's Visual Studio generators write a solution into every build
  // tree), so they mark a project folder but never make a folder a nested
  // source. Ignored by older engines.
  bool writtenByBuilds = false;
};

// Bounds of the "projects" member.
inline constexpr size_t maxProjectStacks = 64;
inline constexpr size_t maxStackBuildFiles = 32;
inline constexpr size_t maxStackArtifacts = 32;
inline constexpr size_t maxStackNameBytes = 64;

// A rule as the engine uses it. The document's words for category, safety and
// platform are checked only on a rule with paths, which is the only kind that
// applies anywhere; a rule without paths keeps other and review for words that
// name neither.
struct CatalogRule {
  std::string id;
  std::string title;
  Category category = Category::other;
  std::string note;
  Safety safety = Safety::review;
  // Per platform, the paths of "desktop", then those of "desktopPatterns".
  std::map<Platform, std::vector<RulePath>> desktop;
};

struct CatalogFile {
  int64_t schema = 0;
  int64_t version = 0;
  std::vector<CatalogRule> locations;
  std::vector<CatalogRule> desktopLocations;
  std::vector<Marker> aiMarkers;
  // Stacks in match order; absent when the document has no "projects" member.
  std::optional<std::vector<ProjectStack>> projects;

  // The rules with at least one path for `platform`: Locations first, then
  // DesktopLocations, each in document order.
  std::vector<CatalogRule> rulesFor(Platform platform) const;
  // The stacks the document names, or the built-in ones when it names none.
  const std::vector<ProjectStack>& projectStacks() const;
};

// The stacks known without a "projects" member, in match order.
const std::vector<ProjectStack>& builtInProjectStacks();

// Decodes and validates one catalogue document; the first fault refuses it whole.
Result<CatalogFile> parseCatalog(std::string_view data);

// "^[a-z0-9][a-z0-9-]{0,79}$", matched against a whole identifier.
const std::regex& ruleId();
bool isRuleId(std::string_view id);

}  // namespace dravik
