#pragma once

// Development projects found by their build files: the catalogue's project
// stacks, matched against a folder's listing in one pass, the artefact folders
// each stack's tools write (build outputs, dependency folders) and the AI-tool
// markers a project's folder may hold.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_file.h"
#include "plan/clean_plan.h"
#include "platform/directory.h"
#include "scan/build_tree.h"

namespace dravik {

// The catalogue's project stacks, arranged so that a folder's listing is
// matched in one pass whatever the number of stacks.
class ProjectStacks {
 public:
  // The built-in stacks.
  ProjectStacks();
  explicit ProjectStacks(std::vector<ProjectStack> stacks);

  // The index of the first stack, in catalogue order, whose build file the
  // folder `path` holds. A "folder/file" build file costs one status query,
  // made only when the listing holds that folder.
  std::optional<size_t> match(const std::string& path, const platform::Listing& listing) const;

  const ProjectStack& stack(size_t index) const { return stacks_[index]; }

  // Whether a subfolder `name` of a project of the stack may be one of its
  // artefacts; its own listing decides (artifact).
  bool isCandidate(size_t stack, std::string_view name) const;

  // The stack's artefact entry that the candidate `name` at `path`, open as
  // `dir` and listed as `listing`, is: its marker file, if it needs one, lies
  // directly inside as a regular file (a CACHEDIR.TAG only with its
  // signature; a marker that names one of the stack's build tree folders is
  // that folder, proved as such), it holds nothing but folders where it
  // must, it is no nested
  // source, and for a stack that knows its build trees by a file, one that
  // file proves (proveBuildTree). Null when it is none.
  const ArtifactFolder* artifact(size_t stack, std::string_view name,
                                 const platform::Directory& dir, const std::string& path,
                                 const platform::Listing& listing) const;

  // Whether the stack knows its build trees by a file: its artefacts are then
  // build trees, each proved by its file.
  bool knowsBuildTrees(size_t stack) const { return !stacks_[stack].buildTreeFiles.empty(); }

  struct BuildTree {
    size_t stack = 0;
    BuildTreeProof proof;
  };
  // The first stack whose build tree file or folder the folder `path`
  // directly holds and proves, when the folder is no nested source: such a
  // folder is an artefact by itself.
  std::optional<BuildTree> buildTree(const platform::Directory& dir, const std::string& path,
                                     const platform::Listing& listing) const;

  // Whether the folder `path`, listed as `listing`, holds a build file that
  // shows someone's source: one of a stack whose build files builds never
  // write themselves.
  bool holdsSource(const std::string& path, const platform::Listing& listing) const;

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Suffix {
    std::string text;  // ".ext"
    size_t stack = 0;
  };
  struct FolderEnding {
    std::string marker;  // "*.ext", as the stack writes it
    std::string text;    // ".ext"
    size_t stack = 0;
  };
  struct Nested {
    std::string folder;
    std::string file;
    size_t stack = 0;
  };

  using NameMap = std::unordered_map<std::string, size_t, NameHash, std::equal_to<>>;

  // Which stacks a build file may come from.
  enum class Stacks : uint8_t { all, sources };
  // The first stack whose build file the folder holds, leaving out the plain
  // files named in `ownFiles`, and with `Stacks::sources` the stacks whose
  // build files builds write.
  std::optional<size_t> firstStack(const std::string& path, const platform::Listing& listing,
                                   const std::vector<std::string>& ownFiles, Stacks from) const;
  // A folder that holds a build file of any stack is a source, even where a
  // build would write a folder of its name: a workspace member package kept
  // in "build" is someone's work.
  bool isNestedSource(const std::string& path, const platform::Listing& listing,
                      const std::vector<std::string>& ownFiles) const;
  const ArtifactFolder* artifactNamed(size_t stack, std::string_view name) const;

  std::vector<ProjectStack> stacks_;
  // Exact build-file names to the first stack that lists them.
  NameMap names_;
  std::vector<Suffix> suffixes_;
  std::vector<Nested> nested_;
  // Build tree file and folder names to the first stack that lists them, and
  // the folders named by their ending.
  NameMap treeFiles_;
  NameMap treeFolders_;
  std::vector<FolderEnding> treeFolderEndings_;
};

// One detected development project.
struct Project {
  std::string path;
  std::string stack;
  size_t stackIndex = 0;  // in the scan's ProjectStacks
  std::vector<std::string> aiTools;
  std::vector<MeasuredTarget> entries;
  // What moving its artefacts loses, each artefact's note once, in the order
  // of their paths.
  std::vector<std::string> notes;
  // Newest modification time, in nanoseconds since the Unix epoch, of the
  // files outside its artefacts, known locations and dot-folders; none when
  // the walk saw no such file.
  std::optional<int64_t> modifiedNs;
};

// The project whose build file the folder `path`, listed as `listing`, holds.
std::optional<Project> detectProject(const ProjectStacks& stacks,
                                     const std::vector<Marker>& aiMarkers, const std::string& path,
                                     const platform::Listing& listing);

// The project of the stack at `path`, with the AI tools whose markers its folder holds.
Project makeProject(const ProjectStacks& stacks, const std::vector<Marker>& aiMarkers,
                    const std::string& path, size_t stack);

// Projects are not searched in a subfolder of this name, nor below it.
bool ignoreProjectsIn(std::string_view name);

}  // namespace dravik
