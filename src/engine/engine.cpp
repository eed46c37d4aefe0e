#include "engine/engine.h"

#include <optional>
#include <utility>

#include "base/hex.h"
#include "base/lexical_path.h"
#include "engine/clean.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "scan/keep_list.h"
#include "scan/scan_driver.h"
#include "suggest/send.h"
#include "trash/trash.h"
#include "trash/trash_size.h"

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
  // A keep list that cannot be read must not turn into an empty one.
  TRY_ASSIGN(const KeepList kept, readKeepList(folders_.state));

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

  Result<FinishedScan> scanned =
      scanFolder(ctx, request.root, *catalog_, folders_, counters ? &*counters : nullptr, &kept,
                 request.exclude);
  if (reporter) reporter->finish(scanned.has_value());
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  scanned->result.trashBytes = trashBytes(scanned->plan.folder, folders_.trash);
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

Result<ActionResult> Engine::run(Context&, const KeepRequest& request, ProgressSink*) {
  TRY_ASSIGN(KeepList list, readKeepList(folders_.state));
  if (!request.path.empty() || request.keep) {
    if (request.path.empty()) return fail("name the path to keep");
    if (!request.keep) return fail("say whether to keep the path");
    if (!paths::isAbsolute(request.path)) return fail("the path to keep must be absolute");
    // A scan meets places by the paths it walks, with links resolved; a place
    // that does not exist yet is kept as written.
    const std::string written = paths::clean(request.path);
    const Result<std::string> resolved = platform::resolveLinks(written);
    const std::string& place = resolved ? *resolved : written;
    bool changed = false;
    if (*request.keep) {
      changed = list.add(place);
    } else {
      changed = list.drop(place);
      changed = list.drop(written) || changed;
    }
    if (changed) {
      if (Status saved = writeKeepList(folders_.state, list); !saved) {
        return failWrapped("save keep list", saved.error());
      }
    }
  }
  return KeepResult{list.paths()};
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
