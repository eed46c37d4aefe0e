#pragma once

// The scan action from the request to the answer: the scan folder checked and
// opened once, the catalogue's rule paths turned into known locations below
// it, one walk, and the recommendations made of what the walk measured, with
// the plan a later clean of this scan may follow.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "catalog/catalog_store.h"
#include "domain/records.h"
#include "paths/user_paths.h"
#include "plan/clean_plan.h"
#include "scan/keep_list.h"
#include "scan/scan_counters.h"

namespace dravik {

// A finished scan: the answer for the front end and the plan a clean follows.
// Neither carries a scan id yet; whoever keeps the plan gives it one.
struct FinishedScan {
  ScanResult result;
  CleanPlan plan;
};

// Scans `requested` (the home folder of `folders` when empty) for the
// locations of the current catalogue and the projects it recognises, counting
// into `counters` as it goes when they are given. An item that would move
// anything `kept` names, or anything inside it, is not offered; the answer
// says how much was left out so. The folders of `exclude` (absolute, or
// relative to the scan folder) are never entered.
Result<FinishedScan> scanFolder(Context& ctx, const std::string& requested,
                                const CatalogStore& catalog, const PlatformPaths& folders,
                                ScanCounters* counters = nullptr, const KeepList* kept = nullptr,
                                const std::vector<std::string>& exclude = {});

// The path keys of the folders of `exclude` that lie in the scan folder
// `root`: a relative path is taken from `root`, and an absolute one that
// names `root` through a link is found where the link leads.
std::unordered_set<std::string> excludedKeys(const std::string& root,
                                             const std::vector<std::string>& exclude);

// Appends `item` made of `targets` to the result, unless there are none; a
// cleanable item's targets, sorted by path, go into `plan` under its id, with
// their files of several names, which scanFolder drops once it has counted
// what is shared between items.
void addItem(ScanResult& result, TargetsById& plan, Item item, std::vector<MeasuredTarget> targets);

// "project-" and the SHA-256 of the project's path in hexadecimal, the path as
// the walk writes it (the scan folder in canonical form, then names as stored
// on disk): a folder keeps its id from scan to scan, and two folders whose
// names differ only in letter case (a case-sensitive folder) get two.
std::string projectId(std::string_view path);

// "cache-tag-" and the same digest: the id of the item a folder tagged as a
// cache by its maker (CACHEDIR.TAG) makes when no rule or stack claims it.
std::string taggedCacheId(std::string_view path);
// That item's note.
inline constexpr std::string_view taggedCacheNote = "marked as a cache by the program that made it";

}  // namespace dravik
