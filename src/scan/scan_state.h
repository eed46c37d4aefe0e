#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "catalog/catalog_file.h"
#include "domain/records.h"
#include "platform/directory.h"
#include "platform/file_info.h"
#include "scan/measured_target.h"
#include "scan/projects.h"
#include "scan/scan_counters.h"

namespace dravik {

// One known location the walk looks for, as the driver resolved it.
struct Candidate {
  std::string path;
  Category category = Category::other;
  bool detectOnly = false;
};

// One detected development project.
struct Project {
  std::string path;
  std::string stack;
  size_t stackIndex = 0;  // in the scan's `projectStacks`
  std::vector<std::string> aiTools;
  std::vector<MeasuredTarget> entries;
  // Newest modification time, in nanoseconds since the Unix epoch, of the
  // files outside its artefacts, known locations and dot-folders; none when
  // the walk saw no such file.
  std::optional<int64_t> modifiedNs;
};

struct WalkResult {
  std::optional<Node> node;
  int64_t bytes = 0;
  bool complete = false;
};

// Tree limits: folder nodes down to this depth, file nodes in folders above
// `maxFileNodeDepth`, and this many children kept per node.
inline constexpr int maxNodeDepth = 4;
inline constexpr int maxFileNodeDepth = 3;
inline constexpr int64_t minFileNodeBytes = 16 * 1024 * 1024;
inline constexpr size_t maxChildren = 22;

// The walk's threads: by default two per hardware thread, at least two, at
// most this many. Status queries wait on the disk when the cache is cold: on
// two cores, four threads walked a cold tree twice as fast as two and a warm
// one a tenth slower.
inline constexpr size_t walkThreadsPerCore = 2;
inline constexpr size_t maxWalkThreads = 16;
size_t defaultWalkThreads();

// The working state of one scan.
struct ScanState {
  Context* ctx = nullptr;
  std::string root;
  platform::Directory filesystem;
  std::unordered_map<std::string, Candidate> known;
  std::map<std::string, MeasuredTarget> measurements;
  std::map<std::string, Project> projects;
  std::vector<Marker> aiMarkers;
  ProjectStacks projectStacks;
  // Trash folders (the user's own, as its links lead): their sizes count, but
  // nothing in them is offered. Volume Trash folders and Recycle Bins are
  // known by name.
  std::vector<std::string> trashFolders;
  int64_t skipped = 0;
  std::optional<Error> rootError;

  // How many threads walk; 0 means defaultWalkThreads(). One thread visits
  // folders in a fixed order, depth first in listing order.
  size_t threads = 0;

  // How many folders the walk may hold open at once; 0 means half the
  // process's open-file limit. Past it, waiting folders close and reopen later.
  size_t maxOpenFolders = 0;

  // Called with each folder's path as its visit starts, on the thread that
  // visits it; lets a test change the tree at a precise moment. Unset in the
  // engine.
  std::function<void(const std::string& path)> onFolder;

  // Counts for progress lines; null when nobody asked, which costs the walk
  // one test per folder.
  ScanCounters* counters = nullptr;

  // Walks the scan folder `folder` and everything below it, each folder once.
  // The result does not depend on the number of threads. A failure of the
  // standard library on any walk thread (memory, a thread refused) stops the
  // walk and is thrown again here once every thread has ended.
  WalkResult walk(const std::string& folder);

  // A measured location; safe only when `info` carries the identity that a
  // clean checks.
  MeasuredTarget target(const std::string& path, FileInfo info, int64_t bytes, bool safe) const;
  bool containsKnown(const std::string& path) const;
  std::optional<Project> detectProject(const std::string& path,
                                       const platform::Listing& listing) const;
  // The project of the stack at `path`, with the AI tools its folder shows.
  Project makeProject(const std::string& path, size_t stack) const;
};

Category folderCategory(std::string_view name);
bool ignoreProjectsIn(std::string_view name);

}  // namespace dravik
