#pragma once

// The folder walk: one pass over a scan folder that builds the size tree,
// measures the known locations the driver asks for and finds projects with
// their artefacts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "catalog/catalog_file.h"
#include "domain/records.h"
#include "plan/clean_plan.h"
#include "platform/directory.h"
#include "scan/projects.h"
#include "scan/protected_folders.h"
#include "scan/scan_counters.h"

namespace dravik {

// One known location the walk looks for, as the driver resolved it.
struct Candidate {
  std::string path;
  Category category = Category::other;
  bool detectOnly = false;
};

// What a walk looks for.
struct WalkInput {
  // The scan folder: absolute, links resolved, the platform's separators.
  std::string root;
  // Open on `root`; every folder is listed through it, so no open leaves it.
  const platform::Directory* folder = nullptr;
  // Path key -> the known location there.
  std::unordered_map<std::string, Candidate> known;
  std::vector<Marker> aiMarkers;
  ProjectStacks projectStacks;
  // Trash folders (the user's own, as its links lead): their sizes count, but
  // nothing in them is offered. Volume Trash folders and Recycle Bins are
  // known by name, any other Trash by its layout.
  std::vector<std::string> trashFolders;
  // Folders that are never projects, whatever build file they hold.
  ProtectedFolders protectedFolders;
};

// How it walks; the defaults are the engine's.
struct WalkOptions {
  // How many threads walk; 0 means defaultWalkThreads(). One thread visits
  // folders in a fixed order, depth first in listing order.
  size_t threads = 0;
  // How many folders may be open at once; 0 means half the handles still free.
  // Past it, waiting folders close and are opened again later.
  size_t maxOpenFolders = 0;
  // Called with each folder's path as its visit starts, on the thread that
  // visits it; lets a test change the tree at a precise moment.
  std::function<void(const std::string& path)> onFolder;
  // Called with each folder's listing before it is counted; lets a test show
  // the walk entries that no file system at hand can make (cloud placeholders).
  std::function<void(const std::string& path, platform::Listing& listing)> onListing;
  // Counts for progress lines; null when nobody asked, which costs the walk
  // one test per folder.
  ScanCounters* counters = nullptr;
};

// What it found. The same for every number of threads.
struct WalkResult {
  std::optional<Node> node;  // the scan folder's node of the size tree
  int64_t bytes = 0;
  bool complete = false;                               // everything below was read
  std::map<std::string, MeasuredTarget> measurements;  // path key -> a known location measured
  std::map<std::string, Project> projects;             // its path -> a project with artefacts
  int64_t skipped = 0;                                 // entries that could not or may not be read
  std::optional<Error> rootError;                      // why the scan folder could not be listed
};

// Walks `input.root` and everything below it, each folder once. Returns
// nothing useful once `ctx` is done. A failure of the standard library on any
// walk thread (memory, a thread refused) stops the walk and is thrown again
// here once every thread has ended.
WalkResult walkFolder(Context& ctx, const WalkInput& input, const WalkOptions& options = {});

// Tree limits: folder nodes down to this depth, file nodes in folders above
// `maxFileNodeDepth`, and this many children kept per node.
inline constexpr int maxNodeDepth = 4;
inline constexpr int maxFileNodeDepth = 3;
inline constexpr int64_t minFileNodeBytes = int64_t{16} * 1024 * 1024;
inline constexpr size_t maxChildren = 22;

// The walk's threads: by default two per hardware thread, at least two, at
// most this many. Status queries wait on the disk when the cache is cold: on
// two cores, four threads walked a cold tree twice as fast as two and a warm
// one a tenth slower.
inline constexpr size_t walkThreadsPerCore = 2;
inline constexpr size_t maxWalkThreads = 16;
size_t defaultWalkThreads();

}  // namespace dravik
