// Recognises development projects by their build files and their artefact
// folders by name, from listings the walk has already read.
#include "scan/projects.h"

#include <algorithm>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "paths/path_rules.h"
#include "platform/fs.h"
#include "scan/cache_tag.h"

namespace dravik {
namespace {

// A regular file that is not a link, read without following one.
bool holdsPlainFile(const std::string& path) {
  auto info = platform::statNoFollow(path);
  return info && info->isRegular && !info->isDir && !isLink(*info);
}

}  // namespace

ProjectStacks::ProjectStacks() : ProjectStacks(builtInProjectStacks()) {}

ProjectStacks::ProjectStacks(std::vector<ProjectStack> stacks) : stacks_(std::move(stacks)) {
  for (size_t index = 0; index < stacks_.size(); ++index) {
    for (const std::string& file : stacks_[index].buildFiles) {
      if (file.starts_with("*.")) {
        suffixes_.push_back({file.substr(1), index});
      } else if (const size_t slash = file.find('/'); slash != std::string::npos) {
        nested_.push_back({file.substr(0, slash), file.substr(slash + 1), index});
      } else {
        names_.emplace(file, index);  // an earlier stack keeps the name
      }
    }
    for (const std::string& file : stacks_[index].buildTreeFiles) treeFiles_.emplace(file, index);
    for (const std::string& folder : stacks_[index].buildTreeFolders) {
      if (folder.starts_with("*.")) {
        treeFolderEndings_.push_back({folder, folder.substr(1), index});
      } else {
        treeFolders_.emplace(folder, index);
      }
    }
  }
}

std::optional<size_t> ProjectStacks::match(const std::string& path,
                                           const platform::Listing& listing) const {
  return firstStack(path, listing, {}, Stacks::all);
}

bool ProjectStacks::holdsSource(const std::string& path, const platform::Listing& listing) const {
  return firstStack(path, listing, {}, Stacks::sources).has_value();
}

std::optional<size_t> ProjectStacks::firstStack(const std::string& path,
                                                const platform::Listing& listing,
                                                const std::vector<std::string>& ownFiles,
                                                Stacks from) const {
  const auto counts = [&](size_t stack) {
    return from == Stacks::all || !stacks_[stack].writtenByBuilds;
  };
  size_t best = stacks_.size();
  std::vector<const Nested*> folders;
  for (const platform::DirEntry& entry : listing.entries) {
    const std::string_view name = listing.name(entry);
    if (entry.listedAsFile) {
      if (std::find(ownFiles.begin(), ownFiles.end(), name) != ownFiles.end()) continue;
      if (const auto found = names_.find(name); found != names_.end() && counts(found->second)) {
        best = std::min(best, found->second);
      }
      for (const Suffix& suffix : suffixes_) {
        // "*.csproj" needs a stem: ".csproj" alone is no project file.
        if (suffix.stack < best && name.size() > suffix.text.size() &&
            name.ends_with(suffix.text) && counts(suffix.stack)) {
          best = suffix.stack;
        }
      }
    } else if (entry.type == platform::EntryType::folder) {
      for (const Nested& nested : nested_) {
        if (nested.stack < best && nested.folder == name && counts(nested.stack)) {
          folders.push_back(&nested);
        }
      }
    }
    if (best == 0) break;
  }
  std::sort(folders.begin(), folders.end(),
            [](const Nested* a, const Nested* b) { return a->stack < b->stack; });
  for (const Nested* nested : folders) {
    if (nested->stack >= best) break;
    if (holdsPlainFile(paths::join(paths::join(path, nested->folder), nested->file))) {
      best = nested->stack;
    }
  }
  if (best == stacks_.size()) return std::nullopt;
  return best;
}

bool ProjectStacks::isNestedSource(const std::string& path, const platform::Listing& listing,
                                   const std::vector<std::string>& ownFiles) const {
  return firstStack(path, listing, ownFiles, Stacks::sources).has_value();
}

const ArtifactFolder* ProjectStacks::artifactNamed(size_t stack, std::string_view name) const {
  for (const ArtifactFolder& artifact : stacks_[stack].artifacts) {
    if (artifact.name == name) return &artifact;
  }
  for (const ArtifactFolder& pattern : stacks_[stack].artifactPatterns) {
    const std::string_view prefix =
        std::string_view(pattern.name).substr(0, pattern.name.size() - 1);
    // "cmake-build-*" needs a suffix: "cmake-build-" alone is no build folder.
    if (name.size() > prefix.size() && name.starts_with(prefix)) return &pattern;
  }
  return nullptr;
}

bool ProjectStacks::isCandidate(size_t stack, std::string_view name) const {
  return artifactNamed(stack, name) != nullptr;
}

const ArtifactFolder* ProjectStacks::artifact(size_t stack, std::string_view name,
                                              const platform::Directory& dir,
                                              const std::string& path,
                                              const platform::Listing& listing) const {
  const ArtifactFolder* artifact = artifactNamed(stack, name);
  if (artifact == nullptr) return nullptr;
  if (!artifact->marker.empty()) {
    const std::vector<std::string>& treeFolders = stacks_[stack].buildTreeFolders;
    bool marked = false;
    if (std::find(treeFolders.begin(), treeFolders.end(), artifact->marker) != treeFolders.end()) {
      // A marker that names the folder proving the stack's build trees is
      // that folder, proved as such: engines that know no such folders take
      // a marker for a file, so the entry offers them nothing by its name.
      marked =
          proveBuildTreeFolder(artifact->marker, artifact->marker, dir, path, listing).has_value();
    } else if (artifact->marker == cacheTagFile) {
      marked = holdsCacheTag(dir, listing);
    } else {
      marked = std::any_of(listing.entries.begin(), listing.entries.end(),
                           [&](const platform::DirEntry& entry) {
                             return entry.type == platform::EntryType::file &&
                                    listing.name(entry) == artifact->marker;
                           });
    }
    if (!marked) return nullptr;
  }
  if (artifact->onlyFolders && !std::all_of(listing.entries.begin(), listing.entries.end(),
                                            [](const platform::DirEntry& entry) {
                                              return entry.type == platform::EntryType::folder;
                                            })) {
    return nullptr;
  }
  if (isNestedSource(path, listing, artifact->ownFiles)) return nullptr;
  if (!knowsBuildTrees(stack)) return artifact;
  // "cmake-build-notes" is no build tree for its name alone.
  for (const std::string& file : stacks_[stack].buildTreeFiles) {
    if (proveBuildTree(file, dir, path, listing)) return artifact;
  }
  return nullptr;
}

std::optional<ProjectStacks::BuildTree> ProjectStacks::buildTree(
    const platform::Directory& dir, const std::string& path,
    const platform::Listing& listing) const {
  if (treeFiles_.empty() && treeFolders_.empty() && treeFolderEndings_.empty()) {
    return std::nullopt;
  }
  // Every file or folder that names a build tree, with the stack that names it
  // first, tried in the stacks' order.
  struct Named {
    size_t stack = 0;
    std::string_view marker;  // as the stack writes it
    std::string_view name;    // as the listing does
    bool folder = false;
  };
  std::vector<Named> named;
  for (const platform::DirEntry& entry : listing.entries) {
    const std::string_view name = listing.name(entry);
    if (entry.type == platform::EntryType::file) {
      if (const auto found = treeFiles_.find(name); found != treeFiles_.end()) {
        named.push_back({found->second, found->first, name, false});
      }
    } else if (entry.type == platform::EntryType::folder) {
      if (const auto found = treeFolders_.find(name); found != treeFolders_.end()) {
        named.push_back({found->second, found->first, name, true});
      }
      for (const FolderEnding& ending : treeFolderEndings_) {
        if (name.size() > ending.text.size() && name.ends_with(ending.text)) {
          named.push_back({ending.stack, ending.marker, name, true});
        }
      }
    }
  }
  if (named.empty() || isNestedSource(path, listing, {})) return std::nullopt;
  std::stable_sort(named.begin(), named.end(),
                   [](const Named& a, const Named& b) { return a.stack < b.stack; });
  for (const Named& candidate : named) {
    std::optional<BuildTreeProof> proof =
        candidate.folder
            ? proveBuildTreeFolder(candidate.marker, candidate.name, dir, path, listing)
            : proveBuildTree(candidate.marker, dir, path, listing);
    if (proof) return BuildTree{candidate.stack, *proof};
  }
  return std::nullopt;
}

std::optional<Project> detectProject(const ProjectStacks& stacks,
                                     const std::vector<Marker>& aiMarkers, const std::string& path,
                                     const platform::Listing& listing) {
  const std::optional<size_t> stack = stacks.match(path, listing);
  if (!stack) return std::nullopt;
  return makeProject(stacks, aiMarkers, path, *stack);
}

Project makeProject(const ProjectStacks& stacks, const std::vector<Marker>& aiMarkers,
                    const std::string& path, size_t stack) {
  Project found;
  found.path = path;
  found.stackIndex = stack;
  found.stack = stacks.stack(stack).name;
  // Read once for all the markers below it.
  const Result<FileInfo> folder = scanFolderStatus(path);
  if (!folder) return found;
  for (const Marker& aiMarker : aiMarkers) {
    if (aiMarker.tool.empty() || !portableRelative(aiMarker.file)) continue;
    bool named = false;
    for (const std::string& tool : found.aiTools) named = named || tool == aiMarker.tool;
    if (named) continue;
    std::string relative = aiMarker.file;
    for (char& c : relative) {
      if (c == '/') c = paths::separator();
    }
    if (physicalPath(path, *folder, paths::join(path, relative))) {
      found.aiTools.push_back(aiMarker.tool);
    }
  }
  return found;
}

bool ignoreProjectsIn(std::string_view name) {
  return isPrivate(name) || name.starts_with('.') || name == "node_modules" ||
         equalFold(name, "AppData");
}

}  // namespace dravik
