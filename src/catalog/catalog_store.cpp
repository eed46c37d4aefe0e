#include "catalog/catalog_store.h"

#include <algorithm>

#include "base/base64.h"
#include "base/lexical_path.h"
#include "base/unicode.h"
#include "base/url.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

#ifndef DRAVIK_CATALOG_PUBLIC_KEY
#define DRAVIK_CATALOG_PUBLIC_KEY ""
#endif
#ifndef DRAVIK_CATALOG_SERVER
#define DRAVIK_CATALOG_SERVER "https://127.0.0.1:8443"
#endif

namespace dravik {
namespace {

// The newer cached catalogue, when "catalog.json" holds one that verifies.
std::optional<CatalogFile> cachedCatalog(const CatalogStore& store) {
  auto data = platform::readBoundedFile(platform::joinFileName(store.state, cachedCatalogFile),
                                        envelopeSizeLimit);
  if (!data) return std::nullopt;
  auto envelope = decodeSignedCatalog(*data);
  if (!envelope) return std::nullopt;
  auto catalog = store.verify(*envelope);
  if (!catalog || catalog->version <= store.current.version) return std::nullopt;
  return std::move(*catalog);
}

// The record of the last check of the store's URL; a record made for another
// URL says nothing about this one, its validator least of all.
std::optional<LastCheck> lastCheckFor(const CatalogStore& store) {
  auto data = platform::readBoundedFile(platform::joinFileName(store.state, lastCheckFile),
                                        lastCheckSizeLimit);
  if (!data) return std::nullopt;
  auto check = decodeLastCheck(*data);
  if (!check || check->url != store.url) return std::nullopt;
  return std::move(*check);
}

}  // namespace

std::string_view builtInCatalogKey() {
  return DRAVIK_CATALOG_PUBLIC_KEY;
}

std::string defaultRulesUrl() {
  std::string server = DRAVIK_CATALOG_SERVER;
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server + "/rules/catalog.json";
}

std::optional<std::string> rulesUrlOverride(std::string_view value) {
  if (value.empty()) return std::nullopt;
  const auto url = parseUrl(value);
  if (!url || url->scheme != "https" || url->host.empty()) return std::nullopt;
  // A URL that every download would refuse (credentials, a port out of range)
  // must not replace a working default.
  std::string text = url->str();
  if (url->hasUserinfo || !platform::isRequestUrl(text)) return std::nullopt;
  return text;
}

Result<CatalogFile> verifyCatalog(std::string_view key, const SignedCatalog& value) {
  if (key.size() != platform::ed25519KeySize ||
      static_cast<int64_t>(value.rules.size()) > catalogSizeLimit ||
      value.signature.size() != platform::ed25519SignatureSize ||
      !platform::ed25519Verify(key, value.rules, value.signature)) {
    return fail("invalid catalogue signature");
  }
  return parseCatalog(value.rules);
}

Result<CatalogFile> CatalogStore::verify(const SignedCatalog& value) const {
  return verifyCatalog(key, value);
}

bool CatalogStore::isBundledSafe(const CatalogRule& rule) const {
  if (rule.safety != Safety::safe) return false;
  const auto ownPaths = rule.desktop.find(platform);
  for (const CatalogRule& shipped : bundled.rulesFor(platform)) {
    if (shipped.id != rule.id || shipped.safety != Safety::safe) continue;
    const auto& shippedPaths = shipped.desktop.at(platform);
    if (ownPaths == rule.desktop.end()) return false;
    // Every member counts: a variable moves what the path names.
    return ownPaths->second == shippedPaths;
  }
  return false;
}

std::string shippedCatalogFolder(const std::string& engineFolder) {
  if (platform::statNoFollow(platform::joinFileName(engineFolder, bundledRulesFile))) {
    return engineFolder;
  }
  std::string installed = platform::joinFileName(
      platform::joinFileName(paths::dirName(engineFolder), "share"), "dravik");
  const auto folder = platform::statOpened(installed);
  if (folder && folder->isDir) return installed;
  return engineFolder;
}

Result<std::unique_ptr<CatalogStore>> newCatalogStore(const PlatformPaths& paths,
                                                      const std::string& engineFolder) {
  return openCatalogStore(paths, shippedCatalogFolder(engineFolder), builtInCatalogKey(),
                          platform::environmentVariable(rulesUrlVariable));
}

Result<std::unique_ptr<CatalogStore>> openCatalogStore(
    const PlatformPaths& paths, const std::string& bundledDir, std::string_view publicKeyText,
    const std::optional<std::string>& rulesUrlValue) {
  auto key = base64Decode(publicKeyText);
  if (!key || key->size() != platform::ed25519KeySize) {
    return fail("invalid catalogue public key");
  }

  auto store = std::make_unique<CatalogStore>();
  store->platform = paths.platform();
  store->state = paths.state;
  store->key = std::move(*key);
  store->url = defaultRulesUrl();
  store->client.timeLimit = downloadTimeLimit;
  store->client.redirects = platform::Redirects::follow;
  store->client.bodyLimit = envelopeSizeLimit;
  if (rulesUrlValue) {
    if (auto url = rulesUrlOverride(*rulesUrlValue)) store->url = std::move(*url);
  }

  auto rules = platform::readBoundedFile(platform::joinFileName(bundledDir, bundledRulesFile),
                                         catalogSizeLimit);
  if (!rules) return failWrapped("read bundled catalogue", rules.error());
  auto signatureText = platform::readBoundedFile(
      platform::joinFileName(bundledDir, bundledSignatureFile), signatureSizeLimit);
  if (!signatureText) return failWrapped("read bundled catalogue signature", signatureText.error());
  TRY_ASSIGN(std::string signature, base64Decode(trimSpace(*signatureText)));

  auto bundled = store->verify({std::move(*rules), std::move(signature)});
  if (!bundled) return failWrapped("verify bundled catalogue", bundled.error());
  store->bundled = std::move(*bundled);
  store->current = store->bundled;

  // A damaged or stale state folder never stops the start.
  if (auto cached = cachedCatalog(*store)) store->current = std::move(*cached);
  if (auto check = lastCheckFor(*store)) {
    store->checked = check->when;
    store->validator = std::move(check->validator);
  }
  return store;
}

void writeJson(JsonWriter& out, const SignedCatalog& value) {
  out.beginObject();
  out.key("rules");
  out.string(base64Encode(value.rules));
  out.key("signature");
  out.string(base64Encode(value.signature));
  out.endObject();
}

Result<SignedCatalog> decodeSignedCatalog(std::string_view data) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(data));
  SignedCatalog value;
  const auto base64 = [](std::string& destination) {
    return [&destination](const JsonDocument& doc, uint32_t node) {
      return decodeBase64(doc, node, destination);
    };
  };
  const JsonField fields[] = {{"rules", base64(value.rules)},
                              {"signature", base64(value.signature)}};
  TRY(decodeFields(doc, JsonDocument::rootId, fields));
  return value;
}

bool isValidatorText(std::string_view text) {
  if (text.empty() || text.size() > maxValidatorBytes) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

void writeJson(JsonWriter& out, const LastCheck& value) {
  out.beginObject();
  out.key("url");
  out.string(value.url);
  out.key("when");
  if (value.when) {
    out.string(formatRfc3339(*value.when, platform::localUtcOffset(*value.when)));
  } else {
    out.null();
  }
  // Written only when there is one, so a record reads as before without it.
  if (value.validator) {
    out.key("validator");
    out.beginObject();
    out.key("etag");
    out.string(value.validator->etag);
    out.key("lastModified");
    out.string(value.validator->lastModified);
    out.key("version");
    out.integer(value.validator->version);
    out.endObject();
  }
  out.endObject();
}

Result<LastCheck> decodeLastCheck(std::string_view data) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(data));
  LastCheck value;
  const auto when = [&value](const JsonDocument& doc, uint32_t node) -> Status {
    std::string text;
    if (doc.node(node).type == JsonType::null) return {};
    TRY(decodeText(doc, node, text));
    TRY_ASSIGN(value.when, parseRfc3339(text));
    return {};
  };
  const auto validator = [&value](const JsonDocument& doc, uint32_t node) -> Status {
    // A damaged validator costs one full download, never the record.
    if (doc.node(node).type != JsonType::object) return {};
    CatalogValidator read;
    const JsonField fields[] = {
        {"etag", read.etag}, {"lastModified", read.lastModified}, {"version", read.version}};
    if (!decodeFields(doc, node, fields)) return {};
    const bool etag = read.etag.empty() || isValidatorText(read.etag);
    const bool lastModified = read.lastModified.empty() || isValidatorText(read.lastModified);
    if (etag && lastModified && read.version > 0 &&
        !(read.etag.empty() && read.lastModified.empty())) {
      value.validator = std::move(read);
    }
    return {};
  };
  const JsonField fields[] = {{"url", value.url}, {"when", when}, {"validator", validator}};
  TRY(decodeFields(doc, JsonDocument::rootId, fields));
  return value;
}

}  // namespace dravik
