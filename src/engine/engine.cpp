#include "engine/engine.h"

#include <optional>
#include <utility>

#include "base/hex.h"
#include "engine/clean.h"
#include "platform/crypto.h"
#include "scan/scan_driver.h"
#include "suggest/send.h"
#include "trash/trash.h"

namespace dravik {

Result<std::unique_ptr<Engine>> Engine::create(const std::string& bundledDirectory) {
  TRY_ASSIGN(PlatformPaths folders, userPaths());
  TRY_ASSIGN(auto catalog, newCatalogStore(folders, bundledDirectory));
  // The Trash location is settled once, with the user's folders.
  Mover mover = [trash = folders.trash](const ReviewedTarget& target) {
    return moveToTrash(target, trash);
  };
  return std::make_unique<Engine>(std::move(folders), std::move(catalog), std::move(mover));
}

Engine::Engine(PlatformPaths folders, std::unique_ptr<CatalogStore> catalog, Mover mover,
               std::optional<CleanPlan> lastScan)
    : folders_(std::move(folders)),
      catalog_(std::move(catalog)),
      mover_(std::move(mover)),
      lastScan_(std::move(lastScan)) {}

Result<ActionResult> Engine::handle(Context& ctx, const DesktopRequest& request,
                                    ProgressSink* progress) {
  return std::visit([&](const auto& typed) { return run(ctx, typed, progress); }, request);
}

Result<ActionResult> Engine::run(Context& ctx, const ScanRequest& request, ProgressSink* progress) {
  // The reporter starts before the catalogue check, which may wait on the
  // network, so that a front end sees a sign of life from the start.
  std::optional<ScanCounters> counters;
  std::optional<ScanReporter> reporter;
  if (request.progress && progress != nullptr) {
    counters.emplace();
    reporter.emplace(*counters, *progress);
  }

  // Only an update matters here: it makes the previous scan uncleanable.
  // A failed refresh leaves whatever catalogue is current.
  if (catalog_->refresh(ctx, UpdateCheck::whenDue).status.state == RulesState::updated) {
    lastScan_.reset();
  }

  Result<FinishedScan> scanned = scanFolder(ctx, request.root, *catalog_, folders_,
                                            counters ? &*counters : nullptr, request.exclude);
  if (reporter) reporter->finish(scanned.has_value());
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  scanned->result.scanId = newScanId();
  scanned->plan.scanId = scanned->result.scanId;
  lastScan_ = std::move(scanned->plan);
  return ActionResult(std::move(scanned->result));
}

Result<ActionResult> Engine::run(Context& ctx, const RulesRequest& request, ProgressSink*) {
  RefreshOutcome outcome =
      catalog_->refresh(ctx, request.force ? UpdateCheck::forced : UpdateCheck::whenDue);
  if (outcome.error) return fail(std::move(*outcome.error));
  // The recommendations of the scan before an update are no longer cleanable.
  if (outcome.status.state == RulesState::updated) lastScan_.reset();
  return outcome.status;
}

Result<ActionResult> Engine::run(Context&, const CleanRequest& request, ProgressSink* progress) {
  TargetStarted started;
  if (request.progress && progress != nullptr) {
    started = [progress](const CleanProgress& step) { progress->report(step); };
  }
  TRY_ASSIGN(CleanupResult result, cleanLastScan(lastScan_, request, mover_, started));
  return result;
}

Result<ActionResult> Engine::run(Context& ctx, const SuggestRequest& request, ProgressSink*) {
  TRY_ASSIGN(SuggestionReceipt receipt,
             sendSuggestion(ctx, request, folders_, builtInSuggestionEndpoint()));
  return receipt;
}

Result<ActionResult> Engine::run(Context&, const UnknownRequest&, ProgressSink*) {
  return fail("unknown desktop operation");
}

std::string newScanId() {
  unsigned char bytes[16];
  platform::secureRandom(bytes, sizeof bytes);
  return hexEncode(bytes);
}

}  // namespace dravik
