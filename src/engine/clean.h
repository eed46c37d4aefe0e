#pragma once

// The clean: the last scan's targets re-checked against what the scan saw and
// handed to the mover one by one.

#include <functional>
#include <optional>

#include "base/error.h"
#include "domain/records.h"
#include "plan/clean_plan.h"
#include "platform/held_path.h"

namespace dravik {

// Told of each target as its turn comes, before it is tried.
using TargetStarted = std::function<void(const CleanProgress& step)>;

// Called in every target's re-check between the scan folder's status check and
// its open; lets a test change the tree at that moment. Unset in the engine.
using BeforeHold = std::function<void()>;

// Moves the selected items of the last scan with `mover`, after checking once
// more that each target is what the scan saw; an item whose entries the
// request names moves only those targets. Refuses, changing nothing, a
// request that does not name `lastScan` or selects anything it cannot move;
// otherwise `lastScan` is spent, however the moves turn out. Targets that
// could not be moved are listed in the result.
Result<CleanupResult> cleanLastScan(std::optional<CleanPlan>& lastScan, const CleanRequest& request,
                                    const Mover& mover, const TargetStarted& started = {},
                                    const BeforeHold& beforeHold = {});

// The scan folder of `plan`, checked against what the scan saw and held open.
Result<platform::HeldPath> openScanFolder(const CleanPlan& plan, const BeforeHold& beforeHold = {});

}  // namespace dravik
