#include "scan/build_tree.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/lexical_path.h"
#include "paths/path_rules.h"
#include "platform/fs.h"
#include "scan/meson_tree.h"
#include "scan/msbuild_output.h"

namespace dravik {
namespace {

// The first line of every cache CMake writes.
constexpr std::string_view cacheHeader = "# This is the CMakeCache file.";
constexpr std::string_view cacheFolderKey = "CMAKE_CACHEFILE_DIR:INTERNAL=";
constexpr std::string_view sourceFolderKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
constexpr std::string_view workingFolder = "CMakeFiles";

// Files CMake, its generators and the tools they drive write at the top of a
// build tree by these names.
constexpr std::array<std::string_view, 15> toolFiles = {
    "CMakeCache.txt",       "Makefile",
    "build.ninja",          "rules.ninja",
    ".ninja_deps",          ".ninja_log",
    ".ninja_lock",          "compile_commands.json",
    "install_manifest.txt", "DartConfiguration.tcl",
    "CMakeDoxyfile.in",     "conanbuildinfo.txt",
    "conaninfo.txt",        "conan.lock",
    "graph_info.json",
};

// Endings, in lower case, of the build files CMake generates (scripts, Ninja
// and Visual Studio files) and of what compilers and linkers write: objects,
// libraries, programs, debug data, dependency files, firmware images, logs,
// and MSBuild's records of a C++ build (its recipe, the list of what it wrote,
// the headers #import makes).
constexpr std::array<std::string_view, 47> outputEndings = {
    ".cmake",        ".ninja", ".sln",    ".vcxproj", ".vcxproj.filters",
    ".vcxproj.user", ".sdf",   ".o",      ".obj",     ".a",
    ".lib",          ".so",    ".dll",    ".exe",     ".pdb",
    ".ilk",          ".exp",   ".dylib",  ".idb",     ".pch",
    ".gch",          ".d",     ".map",    ".res",     ".manifest",
    ".rsp",          ".wasm",  ".mod",    ".smod",    ".gcno",
    ".gcda",         ".stamp", ".depend", ".log",     ".pc",
    ".elf",          ".bin",   ".hex",    ".uf2",     ".vc.db",
    ".vc.opendb",    ".iobj",  ".ipdb",   ".recipe",  ".filelistabsolute.txt",
    ".tlh",          ".tli",
};

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii::toLower(c);
  return lower;
}

// A versioned shared library: "libz.so.1", "libz.so.1.3".
bool isVersionedLibrary(std::string_view lower) {
  const size_t at = lower.find(".so.");
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view version = lower.substr(at + 4);
  return !version.empty() && version.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

bool isBuildOutput(const platform::Directory& dir, const platform::DirEntry& entry,
                   std::string_view name) {
  if (std::find(toolFiles.begin(), toolFiles.end(), name) != toolFiles.end()) return true;
  const std::string lower = lowerAscii(name);
  for (const std::string_view ending : outputEndings) {
    if (lower.size() > ending.size() && lower.ends_with(ending)) return true;
  }
  if (isVersionedLibrary(lower)) return true;
  // A program without an extension, as POSIX linkers name them.
  return entry.type == platform::EntryType::file && name.find('.') == std::string_view::npos &&
         dir.isProgram(name);
}

namespace {

// The value of the entry that begins with `key`, when the cache holds exactly one.
std::optional<std::string_view> cacheEntry(std::string_view cache, std::string_view key) {
  std::optional<std::string_view> found;
  for (size_t at = 0; at < cache.size();) {
    size_t end = cache.find('\n', at);
    if (end == std::string_view::npos) end = cache.size();
    std::string_view line = cache.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(key)) {
      if (found) return std::nullopt;
      found = line.substr(key.size());
    }
    at = end + 1;
  }
  return found;
}

bool beginsAsCMakeWritesIt(std::string_view cache) {
  if (!cache.starts_with(cacheHeader)) return false;
  const std::string_view rest = cache.substr(cacheHeader.size());
  return rest.starts_with('\n') || rest.starts_with("\r\n");
}

bool holds(const platform::Listing& listing, std::string_view name, platform::EntryType type) {
  return std::any_of(listing.entries.begin(), listing.entries.end(),
                     [&](const platform::DirEntry& entry) {
                       return entry.type == type && listing.name(entry) == name;
                     });
}

// A folder as a cache names it (CMake writes "/" on every platform), when absolute.
std::optional<std::string> namedFolder(std::string_view value) {
  if (!paths::isAbsolute(value)) return std::nullopt;
  return paths::clean(value);
}

}  // namespace

std::optional<BuildTreeProof> proveBuildTree(std::string_view treeFile,
                                             const platform::Directory& dir,
                                             const std::string& path,
                                             const platform::Listing& listing) {
  if (treeFile != cmakeCacheFile || !holds(listing, workingFolder, platform::EntryType::folder)) {
    return std::nullopt;
  }
  // Read as the regular file it is, never through a link.
  const Result<std::string> cache = dir.readFile(cmakeCacheFile, maxCacheBytes);
  if (!cache || !beginsAsCMakeWritesIt(*cache)) return std::nullopt;
  const std::optional<std::string_view> ownValue = cacheEntry(*cache, cacheFolderKey);
  const std::optional<std::string_view> sourceValue = cacheEntry(*cache, sourceFolderKey);
  if (!ownValue || !sourceValue) return std::nullopt;
  if (!onlyBuildOutputs(dir, listing)) return std::nullopt;
  return recordedFolders(path, *ownValue, *sourceValue, "CMakeLists.txt");
}

std::optional<BuildTreeProof> recordedFolders(const std::string& path, std::string_view ownValue,
                                              std::string_view sourceValue,
                                              std::string_view sourceFile) {
  const std::optional<std::string> own = namedFolder(ownValue);
  const std::optional<std::string> source = namedFolder(sourceValue);
  if (!own || !source) return std::nullopt;

  // The folder may have been reached through a link when the tool ran there;
  // the walk's own path has none.
  const std::string key = pathKey(path);
  if (pathKey(*own) != key) {
    const Result<std::string> resolved = platform::resolveLinks(*own);
    if (!resolved || pathKey(*resolved) != key) return std::nullopt;
  }
  if (containsPath(path, *source)) return std::nullopt;
  const Result<std::string> resolvedSource = platform::resolveLinks(*source);
  if (resolvedSource && containsPath(path, *resolvedSource)) return std::nullopt;

  BuildTreeProof proof;
  if (resolvedSource) {
    const Result<FileInfo> folder = platform::statNoFollow(*resolvedSource);
    const Result<FileInfo> lists =
        platform::statNoFollow(paths::join(*resolvedSource, std::string(sourceFile)));
    proof.sourceExists = folder && folder->isDir && lists && lists->isRegular && !isLink(*lists);
  }
  return proof;
}

std::optional<BuildTreeProof> proveBuildTreeFolder(std::string_view treeFolder,
                                                   std::string_view name,
                                                   const platform::Directory& dir,
                                                   const std::string& path,
                                                   const platform::Listing& listing) {
  if (treeFolder == mesonPrivateFolder && name == mesonPrivateFolder) {
    return proveMesonTree(dir, path, listing);
  }
  if (treeFolder == msbuildLogFolders) return proveMSBuildOutput(name, dir, listing);
  return std::nullopt;
}

bool onlyBuildOutputs(const platform::Directory& dir, const platform::Listing& listing) {
  return std::all_of(listing.entries.begin(), listing.entries.end(),
                     [&](const platform::DirEntry& entry) {
                       switch (entry.type) {
                         case platform::EntryType::folder:
                         case platform::EntryType::folderLink:
                           return true;
                         case platform::EntryType::file:
                         case platform::EntryType::link:
                           return isBuildOutput(dir, entry, listing.name(entry));
                         case platform::EntryType::other:
                         case platform::EntryType::cloud:
                         case platform::EntryType::unknown:
                           return false;
                       }
                       return false;
                     });
}

bool standsAlone(std::string_view name, const BuildTreeProof& proof) {
  const auto prefixed = [&](std::string_view prefix) {
    return name.size() > prefix.size() && name.starts_with(prefix);
  };
  const bool conventional = name == "build" || name == "builddir" || name == "out" ||
                            prefixed("build-") || prefixed("cmake-build-");
  return conventional && proof.sourceExists;
}

bool holdsFetchedSources(std::string_view name) {
  return name == "_deps" || name == workingFolder;
}

}  // namespace dravik
