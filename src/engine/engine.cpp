#include "engine/engine.h"

#include <utility>

#include "base/hex.h"
#include "platform/process.h"
#include "suggest/send.h"
#include "trash/trash.h"

namespace dravik {

Result<std::unique_ptr<Engine>> Engine::create(const std::string& bundledDirectory) {
  TRY_ASSIGN(PlatformPaths folders, userPaths());
  TRY_ASSIGN(auto catalog, newCatalogStore(folders, bundledDirectory));
  return std::make_unique<Engine>(std::move(folders), std::move(catalog), moveToTrash);
}

Engine::Engine(PlatformPaths folders, std::unique_ptr<CatalogStore> catalog, Mover mover,
               std::optional<CleanPlan> lastScan)
    : folders_(std::move(folders)),
      catalog_(std::move(catalog)),
      mover_(std::move(mover)),
      lastScan_(std::move(lastScan)) {}

Result<ActionResult> Engine::handle(Context& ctx, const DesktopRequest& request) {
  return std::visit([&](const auto& typed) { return run(ctx, typed); }, request);
}

Result<ActionResult> Engine::run(Context& ctx, const ScanRequest& request) {
  // Only an update matters here: it makes the previous scan uncleanable.
  // A failed refresh leaves whatever catalogue is current.
  if (catalog_->refresh(ctx, UpdateCheck::whenDue).status.state == RulesState::updated) {
    lastScan_.reset();
  }

  TRY_ASSIGN(FinishedScan scanned, scanFolder(ctx, request.root, *catalog_, folders_));
  scanned.result.scanId = newScanId();
  scanned.plan.scanId = scanned.result.scanId;
  lastScan_ = std::move(scanned.plan);
  return ActionResult(std::move(scanned.result));
}

Result<ActionResult> Engine::run(Context& ctx, const RulesRequest& request) {
  RefreshOutcome outcome =
      catalog_->refresh(ctx, request.force ? UpdateCheck::forced : UpdateCheck::whenDue);
  if (outcome.error) return fail(std::move(*outcome.error));
  // The recommendations of the scan before an update are no longer cleanable.
  if (outcome.status.state == RulesState::updated) lastScan_.reset();
  return outcome.status;
}

Result<ActionResult> Engine::run(Context&, const CleanRequest& request) {
  TRY_ASSIGN(CleanupResult result, cleanLastScan(lastScan_, request, mover_));
  return result;
}

Result<ActionResult> Engine::run(Context& ctx, const SuggestRequest& request) {
  TRY_ASSIGN(SuggestionReceipt receipt,
             sendSuggestion(ctx, request, folders_, builtInSuggestionEndpoint()));
  return receipt;
}

Result<ActionResult> Engine::run(Context&, const UnknownRequest&) {
  return fail("unknown desktop operation");
}

std::string newScanId() {
  unsigned char bytes[16];
  platform::secureRandom(bytes, sizeof bytes);
  return hexEncode(bytes);
}

}  // namespace dravik
