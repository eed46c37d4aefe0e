#include "engine/engine.h"

#include "base/hex.h"
#include "platform/process.h"
#include "trash/trash.h"

namespace dravik {

Result<std::unique_ptr<Engine>> NewEngine(const std::string& bundledDirectory) {
  TRY_ASSIGN(platformPaths paths, userPaths());
  TRY_ASSIGN(auto catalog, newCatalogStore(paths, bundledDirectory));
  auto engine = std::make_unique<Engine>();
  engine->paths = std::move(paths);
  engine->catalog = std::move(catalog);
  engine->trash = moveToTrash;
  return engine;
}

Result<ActionResult> Engine::Handle(Context& ctx, Request request) {
  if (request.Action == "scan") {
    TRY_ASSIGN(ScanResult result, scan(ctx, request.Root, true));
    return ActionResult(std::move(result));
  }
  if (request.Action == "rules") {
    RefreshOutcome outcome = catalog->refresh(ctx, request.Force);
    if (outcome.error) return fail(std::move(*outcome.error));
    // The recommendations of the scan before an update are no longer cleanable.
    if (outcome.status.Status == "updated") scanID.clear();
    return outcome.status;
  }
  if (request.Action == "clean") {
    TRY_ASSIGN(auto result, clean(request.ScanID, request.IDs));
    return result;
  }
  if (request.Action == "suggest") {
    TRY_ASSIGN(suggestionReceipt receipt, sendSuggestion(ctx, request));
    return receipt;
  }
  return fail("unknown desktop operation");
}

std::string newScanID() {
  unsigned char bytes[16];
  platform::secureRandom(bytes, sizeof bytes);
  return hexEncode(bytes);
}

}  // namespace dravik
