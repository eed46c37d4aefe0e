#pragma once

// The engine: every request dispatched, and what the last scan allows a clean
// to move kept between them.

#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "catalog/catalog_store.h"
#include "domain/records.h"
#include "engine/progress.h"
#include "paths/user_paths.h"
#include "plan/clean_plan.h"

namespace dravik {

// The one object behind every request of the process: the user's folders, the
// catalogue, and what the last scan allows a clean to move.
class Engine {
 public:
  // The engine of this user, with the shipped catalogue found from
  // `bundledDirectory`, the engine's own folder (newCatalogStore), moving to
  // the Trash.
  static Result<std::unique_ptr<Engine>> create(const std::string& bundledDirectory);

  // An engine over the given parts; `lastScan` is a scan that a clean may
  // still name, as if this engine had made it.
  Engine(PlatformPaths folders, std::unique_ptr<CatalogStore> catalog, Mover mover,
         std::optional<CleanPlan> lastScan = std::nullopt);

  // Runs one request; a scan or clean that asks for progress reports it to
  // `progress`, and to nothing once this returns.
  Result<ActionResult> handle(Context& ctx, const DesktopRequest& request,
                              ProgressSink* progress = nullptr);

  // The scan that a clean may still name; null when there is none.
  const CleanPlan* lastScan() const { return lastScan_ ? &*lastScan_ : nullptr; }
  const CatalogStore& catalog() const { return *catalog_; }

 private:
  Result<ActionResult> run(Context& ctx, const ScanRequest& request, ProgressSink* progress);
  Result<ActionResult> run(Context& ctx, const RulesRequest& request, ProgressSink* progress);
  Result<ActionResult> run(Context& ctx, const CleanRequest& request, ProgressSink* progress);
  Result<ActionResult> run(Context& ctx, const SuggestRequest& request, ProgressSink* progress);
  Result<ActionResult> run(Context& ctx, const KeepRequest& request, ProgressSink* progress);
  Result<ActionResult> run(Context& ctx, const UnknownRequest& request, ProgressSink* progress);

  PlatformPaths folders_;
  std::unique_ptr<CatalogStore> catalog_;
  Mover mover_;
  std::optional<CleanPlan> lastScan_;
};

// 16 secure random bytes as 32 lower-case hexadecimal digits.
std::string newScanId();

}  // namespace dravik
