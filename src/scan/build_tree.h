#pragma once

// Build trees that prove themselves. CMake writes its cache into whatever
// folder it runs in, even when the configure fails, so a cache file alone says
// only that someone ran CMake there: the Downloads folder, a folder of
// projects, a source folder. A folder is taken for a build tree only when its
// cache is CMake's own record of that very folder, its sources lie elsewhere,
// and nothing at its top is anything but what CMake and the build tools write.
// Meson's trees and MSBuild's output folders prove themselves likewise, each
// by its tool's own files (meson_tree.h, msbuild_output.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/directory.h"

namespace dravik {

// The cache CMake writes into every build tree.
inline constexpr std::string_view cmakeCacheFile = "CMakeCache.txt";
// The most of a cache that is read. A cache holds a few hundred entries of a
// line or two (12 KB for a small project, a few hundred KB for the largest);
// a longer one proves nothing.
inline constexpr int64_t maxCacheBytes = int64_t{1} << 20;

struct BuildTreeProof {
  // The source folder the cache names exists and holds CMakeLists.txt.
  bool sourceExists = false;
};

// The proof, when the folder at `path`, open as `dir` and listed as `listing`,
// is a build tree that its file `treeFile` proves. Only CMake's cache proves
// anything: it must begin as CMake writes it, name this folder as its own
// (CMAKE_CACHEFILE_DIR, read as written or with its links resolved) and a
// source folder outside it (CMAKE_HOME_DIRECTORY), and lie beside the
// "CMakeFiles" folder; a copied, moved, empty or in-source cache never does.
// Every other entry at the top must be one that CMake, its generators or a
// build writes (onlyBuildOutputs).
std::optional<BuildTreeProof> proveBuildTree(std::string_view treeFile,
                                             const platform::Directory& dir,
                                             const std::string& path,
                                             const platform::Listing& listing);

// The same for a build tree that a folder directly inside it names
// (ProjectStack::buildTreeFolders): "meson-private" is proved by Meson's own
// record (proveMesonTree), a "*.tlog" folder by MSBuild's (proveMSBuildOutput);
// any other name proves nothing.
std::optional<BuildTreeProof> proveBuildTreeFolder(std::string_view treeFolder,
                                                   std::string_view name,
                                                   const platform::Directory& dir,
                                                   const std::string& path,
                                                   const platform::Listing& listing);

// The proof that what a build tool recorded of the folder at `path` (its own
// folder and the source folder, as the tool wrote them) names that very folder
// (as written or with its links resolved) and a source folder outside it; the
// source exists when that folder holds `sourceFile`.
std::optional<BuildTreeProof> recordedFolders(const std::string& path, std::string_view ownValue,
                                              std::string_view sourceValue,
                                              std::string_view sourceFile);

// Whether the entry `name` of a listing through `dir` is one that CMake, its
// generators or a build writes at the top of a build tree: their own files
// (Makefile, build.ninja, ...), generated build files and build outputs by
// their extension, and programs. Sources and documents are not.
bool isBuildOutput(const platform::Directory& dir, const platform::DirEntry& entry,
                   std::string_view name);

// Whether every entry of the listing that is not a folder is a build output
// (isBuildOutput).
bool onlyBuildOutputs(const platform::Directory& dir, const platform::Listing& listing);

// Whether a build tree with no project above it may still be offered: only a
// folder named as builds conventionally are ("build", "build-*", "builddir",
// "out", "cmake-build-*") whose sources still exist.
bool standsAlone(std::string_view name, const BuildTreeProof& proof);

// Whether the subfolder `name` of a proven build tree is one that CMake fills
// with other projects' sources by itself, so that their build files inside it
// do not make the tree a source: "_deps", where FetchContent unpacks them, and
// "CMakeFiles", its own working folder.
bool holdsFetchedSources(std::string_view name);

}  // namespace dravik
