// The one place where the engine changes the user's files: it moves what the
// last scan recorded, and only after checking that nothing changed since.
#include <algorithm>
#include <cstddef>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/lexical_path.h"
#include "engine/clean.h"
#include "paths/path_rules.h"
#include "platform/fs.h"
#include "platform/held_path.h"

namespace dravik {

Result<platform::HeldPath> openScanFolder(const CleanPlan& plan, const BeforeHold& beforeHold) {
  // The scan folder is looked at again for every target: an earlier move or
  // anything else may have changed it in between.
  const Result<std::string> resolved = platform::resolveLinks(plan.folder);
  if (!resolved || pathKey(*resolved) != pathKey(plan.folder)) {
    return fail("the scan folder moved or became a link");
  }
  const Result<FileInfo> rootNow = scanFolderStatus(*resolved);
  if (!rootNow || !platform::sameFile(*rootNow, plan.folderInfo) || isLink(*rootNow)) {
    return fail("the scan folder changed since the scan");
  }
  if (beforeHold) beforeHold();
  // Everything below is reached from this open handle, so it must be the very
  // folder that was checked, whatever the path names by now.
  Result<platform::HeldPath> held = platform::HeldPath::open(*resolved);
  if (!held || !plan.folderInfo.identity || held->rootIdentity() != *plan.folderInfo.identity) {
    return fail("the scan folder changed since the scan");
  }
  return held;
}

namespace {

constexpr const char* outOfMemory = "not enough memory";

// Memory taken before a clean's first move and given back when the clean
// returns: once memory runs out part way, the answer that says what moved
// must still be made. An explicit call, so that no compiler drops it unused.
class MemoryReserve {
 public:
  explicit MemoryReserve(size_t bytes) : bytes_(bytes), block_(::operator new(bytes)) {}
  ~MemoryReserve() { ::operator delete(block_, bytes_); }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

 private:
  size_t bytes_;
  void* block_;
};

// Room for the answer to a clean of `selection`: every path written out,
// escaped at worst, with a message each.
size_t answerRoom(const std::vector<MeasuredTarget>& selection) {
  size_t bytes = size_t{16} * 1024;
  for (const MeasuredTarget& target : selection) bytes += 6 * target.entry.path.size() + 256;
  return bytes;
}

// Re-checks one recorded target against what the scan saw, through open
// folders from the scan folder down, then moves that very item.
Status moveReviewedTarget(const CleanPlan& plan, const MeasuredTarget& target, const Mover& mover,
                          const BeforeHold& beforeHold) {
  const std::string& path = target.entry.path;
  if (!target.safe || pathKey(path) == pathKey(plan.folder)) {
    return fail("this location cannot be moved");
  }
  TRY_ASSIGN(platform::HeldPath held, openScanFolder(plan, beforeHold));

  // Down to the target's parent one name at a time from the open scan folder,
  // never through a link and never into another file system.
  const auto recheck = [](const Error& cause) {
    return failWrapped("recheck the path before moving it", cause);
  };
  const std::optional<std::string> below = paths::relativeInside(held.path(), path);
  if (!below) {
    return recheck(Error("path is outside the scanned folder"));
  }
  const std::vector<std::string_view> names = paths::split(*below);
  if (names.empty() || *below == ".") return fail("this location cannot be moved");
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    if (Status entered = held.enter(names[i]); !entered) return recheck(entered.error());
  }
  const std::string name(names.back());
  const Result<FileInfo> now = held.entryStatus(name);
  if (!now) return recheck(now.error());
  if (isLink(*now)) return recheck(errLink());

  // Without a record of what the scan saw there is nothing to prove the path
  // still holds what the user reviewed.
  if (!target.info || !target.info->identity || now->identity != target.info->identity ||
      now->modifiedNs != target.info->modifiedNs) {
    return fail("the folder or file changed since the scan");
  }

  return mover(ReviewedTarget{held, name, path, *now});
}

}  // namespace

Result<CleanupResult> cleanLastScan(std::optional<CleanPlan>& lastScan, const CleanRequest& request,
                                    const Mover& mover, const TargetStarted& started,
                                    const BeforeHold& beforeHold) {
  if (!lastScan || request.scanId.empty() || request.scanId != lastScan->scanId) {
    return fail("run a fresh scan before cleaning");
  }
  const std::optional<std::vector<std::string>>& ids = request.ids;
  if (!ids || ids->empty()) return fail("select at least one recommendation");

  // Paths come only from the scan's own record, never from the request; a
  // location shared by several items is moved once, under the first. Two
  // paths with one key are one location unless the scan saw two files there:
  // a case-sensitive folder may hold "Web" and "web".
  std::vector<MeasuredTarget> selection;
  std::multimap<std::string, std::optional<FileIdentity>> taken;
  for (const std::string& id : *ids) {
    const auto found = lastScan->targets.find(id);
    if (found == lastScan->targets.end()) {
      return fail("the selection contains an item that cannot be moved to the Trash");
    }
    for (const MeasuredTarget& target : found->second) {
      const std::string key = pathKey(target.entry.path);
      const std::optional<FileIdentity> identity =
          target.info ? target.info->identity : std::nullopt;
      const auto [first, last] = taken.equal_range(key);
      const bool seen = std::any_of(first, last, [&](const auto& earlier) {
        return !identity || !earlier.second || *earlier.second == *identity;
      });
      if (seen) continue;
      taken.emplace(key, identity);
      selection.push_back(target);
    }
  }

  // What the answer needs if memory runs out part way is set aside first, so
  // that what moved is never lost: a record for every target, and room for
  // writing the answer. Short of even that, the scan is left as it was.
  CleanupResult result;
  result.failed.reserve(selection.size());
  std::vector<std::string> memoryFailures(selection.size(), std::string(outOfMemory));
  const MemoryReserve answer(answerRoom(selection));

  // A scan is cleaned once, however the moves turn out.
  const CleanPlan plan = std::move(*lastScan);
  lastScan.reset();

  const auto count = static_cast<int64_t>(selection.size());
  for (size_t i = 0; i < selection.size(); ++i) {
    MeasuredTarget& target = selection[i];
    try {
      if (started) started(CleanProgress{static_cast<int64_t>(i), count, target.entry.path});
      const Status moved = moveReviewedTarget(plan, target, mover, beforeHold);
      if (moved) {
        ++result.moved;
      } else {
        result.failed.push_back({target.entry.path, moved.error().message()});
      }
    } catch (const std::bad_alloc&) {
      // Nothing more is moved short of memory: this target and the rest stay,
      // listed from the records made before the first move.
      for (size_t rest = i; rest < selection.size(); ++rest) {
        result.failed.push_back(
            {std::move(selection[rest].entry.path), std::move(memoryFailures[rest])});
      }
      break;
    }
  }
  return result;
}

}  // namespace dravik
