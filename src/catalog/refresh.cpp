// Keeping the current catalogue up to date from the catalogue server.
#include <chrono>

#include "base/byte_reader.h"
#include "base/url.h"
#include "catalog/catalog_store.h"
#include "catalog/json_file.h"

namespace dravik {

namespace {

// The answer's own validator, when it sent one that can travel back.
std::optional<CatalogValidator> answerValidator(const platform::HttpResponse& response) {
  CatalogValidator found;
  if (auto etag = response.header("ETag"); etag && isValidatorText(*etag)) found.etag = *etag;
  if (auto modified = response.header("Last-Modified"); modified && isValidatorText(*modified)) {
    found.lastModified = *modified;
  }
  if (found.etag.empty() && found.lastModified.empty()) return std::nullopt;
  return found;
}

}  // namespace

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

  // "Not modified" can only mean "current" when the catalogue the validator
  // stands for is known not to be newer than the one in force.
  std::optional<CatalogValidator> sent;
  if (validator && validator->version <= current.version) sent = validator;

  RefreshOutcome outcome{{current.version, RulesState::current}, std::nullopt};
  auto answer = fetch(ctx, sent);
  if (!answer) {
    outcome.error = std::move(answer.error());
  } else if (answer->envelope) {
    // A 200 answer is verified whatever validator came with it, and only a
    // verified catalogue's validator is kept.
    int64_t version = 0;
    if (auto installed = install(*answer->envelope, version); !installed) {
      outcome.error = std::move(installed.error());
    } else {
      if (*installed) outcome.status = {current.version, RulesState::updated};
      validator = answer->validator;
      if (validator) validator->version = version;
    }
  }

  // Last, so "catalog.json" is on disk first. A failed write only means the
  // next start checks again.
  const LastCheck record{url, checked, validator};
  (void)writeJsonAtomically(state, lastCheckFile, [&](JsonWriter& out) -> Status {
    writeJson(out, record);
    return {};
  });
  return outcome;
}

Result<SignedCatalog> CatalogStore::download(const Context& ctx) const {
  auto answer = fetch(ctx, std::nullopt);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Without a validator sent, fetch accepts no answer but a whole catalogue.
  if (!answer->envelope) return fail("catalogue server returned HTTP 304");
  SignedCatalog envelope = std::move(*answer->envelope);
  return envelope;
}

Result<CatalogAnswer> CatalogStore::fetch(const Context& ctx,
                                          const std::optional<CatalogValidator>& sent) const {
  TRY(parseUrl(url));
  platform::HttpRequest request;
  request.url = url;
  if (sent && !sent->etag.empty()) {
    request.headers.emplace_back("If-None-Match", sent->etag);
  } else if (sent && !sent->lastModified.empty()) {
    request.headers.emplace_back("If-Modified-Since", sent->lastModified);
  }
  auto response = platform::httpSend(ctx, request, client);
  if (!response) return failWrapped("check cleanup rules", response.error());
  // A redirect may have left TLS; such an answer is not trusted whatever its status.
  if (response->scheme == "https" && response->status == 304 && !request.headers.empty()) {
    return CatalogAnswer{std::nullopt, std::nullopt};
  }
  if (response->status != 200 || response->scheme != "https") {
    return fail("catalogue server returned HTTP " + std::to_string(response->status));
  }
  TRY_ASSIGN(const std::string body, readBounded(response->bodyReader(), envelopeSizeLimit));
  TRY_ASSIGN(SignedCatalog envelope, decodeSignedCatalog(body));
  return CatalogAnswer{std::move(envelope), answerValidator(*response)};
}

Result<bool> CatalogStore::install(const SignedCatalog& value) {
  int64_t version = 0;
  return install(value, version);
}

Result<bool> CatalogStore::install(const SignedCatalog& value, int64_t& version) {
  TRY_ASSIGN(CatalogFile catalog, verify(value));
  version = catalog.version;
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
