// Keeping the current catalogue up to date from the catalogue server.
#include <chrono>

#include "base/byte_reader.h"
#include "base/url.h"
#include "catalog/catalog_store.h"
#include "wire/json_file.h"

namespace dravik {

RefreshOutcome CatalogStore::refresh(const Context& ctx, UpdateCheck when) {
  const TimePoint now = std::chrono::system_clock::now();
  if (when == UpdateCheck::whenDue && checked) {
    // A check time in the future means the clock went back: check again.
    const auto age = now - *checked;
    if (age >= TimePoint::duration::zero() && age < updateInterval) {
      return {{current.version, RulesState::skipped}, std::nullopt};
    }
  }
  checked = now;

  RefreshOutcome outcome{{current.version, RulesState::current}, std::nullopt};
  if (auto envelope = download(ctx); !envelope) {
    outcome.error = std::move(envelope.error());
  } else if (auto installed = install(*envelope); !installed) {
    outcome.error = std::move(installed.error());
  } else if (*installed) {
    outcome.status = {current.version, RulesState::updated};
  }

  // Last, so "catalog.json" is on disk first. A failed write only means the
  // next start checks again.
  const LastCheck record{url, checked};
  (void)writeJsonAtomically(state, lastCheckFile, [&](JsonWriter& out) -> Status {
    writeJson(out, record);
    return {};
  });
  return outcome;
}

Result<SignedCatalog> CatalogStore::download(const Context& ctx) const {
  TRY(parseUrl(url));
  platform::HttpRequest request;
  request.url = url;
  auto response = platform::httpSend(ctx, request, client);
  if (!response) return failWrapped("check cleanup rules", response.error());
  // A redirect may have left TLS; such a body is not trusted whatever its status.
  if (response->status != 200 || response->scheme != "https") {
    return fail("catalogue server returned HTTP " + std::to_string(response->status));
  }
  TRY_ASSIGN(const std::string body, readBounded(response->bodyReader(), envelopeSizeLimit));
  return decodeSignedCatalog(body);
}

Result<bool> CatalogStore::install(const SignedCatalog& value) {
  TRY_ASSIGN(CatalogFile catalog, verify(value));
  if (catalog.version <= current.version) return false;
  const Status saved =
      writeJsonAtomically(state, cachedCatalogFile, [&](JsonWriter& out) -> Status {
        writeJson(out, value);
        return {};
      });
  // An unsaved catalogue is not used either, so what is in force always
  // matches what the next start finds.
  if (!saved) return failWrapped("save catalogue", saved.error());
  current = std::move(catalog);
  return true;
}

}  // namespace dravik
