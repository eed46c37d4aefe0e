// Recognises development projects by their build files and their artefact
// folders by name, from listings the walk has already read.
#include <array>
#include <span>

#include "base/unicode.h"
#include "paths/lexical.h"
#include "paths/path_rules.h"
#include "platform/fs.h"
#include "scan/scan_state.h"

namespace dravik {
namespace {

struct stackRule {
  std::string_view stack;
  std::span<const std::string_view> files;
  std::span<const std::string_view> artifacts;
};

constexpr std::array<std::string_view, 1> nodeFiles = {"package.json"};
constexpr std::array<std::string_view, 1> rustFiles = {"Cargo.toml"};
constexpr std::array<std::string_view, 3> pythonFiles = {"pyproject.toml", "requirements.txt",
                                                         "Pipfile"};
constexpr std::array<std::string_view, 1> mavenFiles = {"pom.xml"};
constexpr std::array<std::string_view, 4> gradleFiles = {"build.gradle", "build.gradle.kts",
                                                         "settings.gradle", "settings.gradle.kts"};

constexpr std::array<std::string_view, 7> nodeArtifacts = {
    ".next", ".nuxt", ".parcel-cache", ".svelte-kit", ".turbo", ".vite", "node_modules"};
constexpr std::array<std::string_view, 1> targetArtifacts = {"target"};
constexpr std::array<std::string_view, 2> pythonArtifacts = {".venv", "venv"};
constexpr std::array<std::string_view, 2> gradleArtifacts = {"build", ".gradle"};

// In order: the first row whose file is present wins.
constexpr std::array<stackRule, 5> stacks = {{
    {"Node.js", nodeFiles, nodeArtifacts},
    {"Rust", rustFiles, targetArtifacts},
    {"Python", pythonFiles, pythonArtifacts},
    {"Maven", mavenFiles, targetArtifacts},
    {"Gradle", gradleFiles, gradleArtifacts},
}};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// A virtual environment holds "pyvenv.cfg" as a plain file, not a link.
bool holdsVenvConfig(const std::string& folder) {
  auto info = platform::statNoFollow(paths::join(folder, "pyvenv.cfg"));
  return info && info->isRegular && !info->isDir && !isLink(*info);
}

}  // namespace

std::optional<project> scanState::detectProject(const std::string& path,
                                                const platform::Listing& listing) const {
  const stackRule* match = nullptr;
  for (const stackRule& rule : stacks) {
    for (const platform::DirEntry& entry : listing.entries) {
      if (entry.listedAsFile && contains(rule.files, listing.name(entry))) {
        match = &rule;
        break;
      }
    }
    if (match != nullptr) break;
  }
  if (match == nullptr) return std::nullopt;

  project found;
  found.path = path;
  found.stack = std::string(match->stack);
  for (const marker& aiMarker : aiMarkers) {
    if (aiMarker.Tool.empty() || !portableRelative(aiMarker.File)) continue;
    bool named = false;
    for (const std::string& tool : found.aiTools) named = named || tool == aiMarker.Tool;
    if (named) continue;
    std::string relative = aiMarker.File;
    for (char& c : relative) {
      if (c == '/') c = paths::separator();
    }
    if (physicalPath(path, paths::join(path, relative))) found.aiTools.push_back(aiMarker.Tool);
  }
  return found;
}

bool projectArtifact(std::string_view stack, std::string_view name, const std::string& path) {
  for (const stackRule& rule : stacks) {
    if (rule.stack != stack) continue;
    if (!contains(rule.artifacts, name)) return false;
    return rule.stack != "Python" || holdsVenvConfig(path);
  }
  return false;
}

bool ignoreProjectsIn(std::string_view name) {
  return isPrivate(name) || name.starts_with('.') || name == "node_modules" ||
         equalFold(name, "AppData");
}

}  // namespace dravik
