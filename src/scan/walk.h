#pragma once

// The folder walk: one pass over a scan folder that builds the size tree,
// measures the known locations the driver asks for and finds projects with
// their artefacts and the caches their makers tagged. Two parts do it: the
// scheduler (scan/walk_scheduler.h) visits the folders, on several threads,
// through a folder source (scan/folder_source.h), and the accounting
// (scan/walk_accounting.h) counts what each listing holds and adds it to the
// folder above.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
#include "scan/walk_scheduler.h"

namespace dravik {

// One known location the walk looks for, as the driver resolved it.
struct Candidate {
  std::string path;
  Category category = Category::other;
  bool detectOnly = false;
  size_t rule = 0;         // the rule whose item it is, for the count of items found so far
  std::string holds = {};  // a known location inside it, which makes it detect-only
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
  // The path keys of folders never entered, never opened: what lies below
  // them counts for nothing and is never offered.
  std::unordered_set<std::string> excluded;
};

// How it walks (the scheduler's choices, defaults the engine's), and what it
// tells while it walks.
struct WalkOptions : WalkSchedule {
  // Counts for progress lines; null when nobody asked, which costs the walk
  // one test per folder.
  ScanCounters* counters = nullptr;
};

// A folder that the program that made it tagged as a cache, which no rule or
// stack claims.
struct TaggedCache {
  MeasuredTarget target;
  Category category = Category::other;  // the folder's in the size tree
};

// What it found. The same for every number of threads.
struct WalkResult {
  std::optional<Node> node;  // the scan folder's node of the size tree
  int64_t bytes = 0;
  int64_t diskBytes = 0;  // the space it all takes on the disk, each file once
  bool complete = false;  // everything below was read
  std::map<std::string, MeasuredTarget> measurements;  // path key -> a known location measured
  std::map<std::string, Project> projects;             // its path -> a project with artefacts
  std::map<std::string, TaggedCache> taggedCaches;     // its path -> a tagged cache
  int64_t skipped = 0;                                 // entries that could not or may not be read
  int64_t links = 0;                                   // links and mount points, never followed
  int64_t excluded = 0;            // folders of WalkInput::excluded met and not entered
  std::optional<Error> rootError;  // why the scan folder could not be listed
};

// Walks `input.root` and everything below it, each folder once, through
// `input.folder`. Returns nothing useful once `ctx` is done. A failure of the
// standard library on any walk thread (memory, a thread refused) stops the
// walk and is thrown again here once every thread has ended.
WalkResult walkFolder(Context& ctx, const WalkInput& input, const WalkOptions& options = {});

}  // namespace dravik
