#include "catalog/catalog_store.h"

#include "base/base64.h"
#include "base/unicode.h"
#include "base/url.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/environment.h"
#include "platform/file_io.h"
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
std::optional<catalogFile> cachedCatalog(const catalogStore& store) {
  auto data = platform::readBoundedFile(platform::joinFileName(store.state, cachedCatalogFile),
                                        envelopeSizeLimit);
  if (!data) return std::nullopt;
  auto envelope = decodeSignedCatalog(*data);
  if (!envelope) return std::nullopt;
  auto catalog = store.verify(*envelope);
  if (!catalog || catalog->Version <= store.current.Version) return std::nullopt;
  return std::move(*catalog);
}

std::optional<TimePoint> lastCheckFor(const catalogStore& store) {
  auto data = platform::readBoundedFile(platform::joinFileName(store.state, lastCheckFile),
                                        lastCheckSizeLimit);
  if (!data) return std::nullopt;
  auto check = decodeLastCheck(*data);
  if (!check || check->URL != store.url) return std::nullopt;
  return check->When;
}

}  // namespace

std::string_view builtInCatalogKey() {
  return DRAVIK_CATALOG_PUBLIC_KEY;
}

std::string defaultRulesURL() {
  std::string server = DRAVIK_CATALOG_SERVER;
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server + "/rules/catalog.json";
}

std::optional<std::string> rulesURLOverride(std::string_view value) {
  if (value.empty()) return std::nullopt;
  const auto url = parseUrl(value);
  if (!url || url->scheme != "https" || url->host.empty()) return std::nullopt;
  // A URL that every download would refuse (credentials, a port out of range)
  // must not replace a working default.
  std::string text = url->str();
  if (url->hasUserinfo || !platform::isRequestUrl(text)) return std::nullopt;
  return text;
}

Result<catalogFile> verifyCatalog(std::string_view key, const signedCatalog& value) {
  if (key.size() != platform::ed25519KeySize ||
      static_cast<int64_t>(value.Rules.size()) > catalogSizeLimit ||
      value.Signature.size() != platform::ed25519SignatureSize ||
      !platform::ed25519Verify(key, value.Rules, value.Signature)) {
    return fail("invalid catalogue signature");
  }
  return parseCatalog(value.Rules);
}

Result<catalogFile> catalogStore::verify(const signedCatalog& value) const {
  return verifyCatalog(key, value);
}

bool catalogStore::isBundledSafe(const catalogRule& rule) const {
  if (rule.Safety != "safe") return false;
  const auto ownPaths = rule.Desktop.find(platform);
  for (const catalogRule& shipped : bundled.rulesFor(platform)) {
    if (shipped.ID != rule.ID || shipped.Safety != "safe") continue;
    const auto& shippedPaths = shipped.Desktop.at(platform);
    if (ownPaths == rule.Desktop.end()) return false;
    const auto& paths = ownPaths->second;
    if (paths.size() != shippedPaths.size()) return false;
    for (size_t i = 0; i < paths.size(); ++i) {
      if (paths[i].Root != shippedPaths[i].Root || paths[i].Path != shippedPaths[i].Path ||
          paths[i].DetectOnly != shippedPaths[i].DetectOnly) {
        return false;
      }
    }
    return true;
  }
  return false;
}

Result<std::unique_ptr<catalogStore>> newCatalogStore(const platformPaths& paths,
                                                      const std::string& bundledDir) {
  return openCatalogStore(paths, bundledDir, builtInCatalogKey(),
                          platform::environmentVariable(rulesURLVariable));
}

Result<std::unique_ptr<catalogStore>> openCatalogStore(
    const platformPaths& paths, const std::string& bundledDir, std::string_view publicKeyText,
    const std::optional<std::string>& rulesURLValue) {
  auto key = base64Decode(publicKeyText);
  if (!key || key->size() != platform::ed25519KeySize) {
    return fail("invalid catalogue public key");
  }

  auto store = std::make_unique<catalogStore>();
  store->platform = paths.platform;
  store->state = paths.state;
  store->key = std::move(*key);
  store->url = defaultRulesURL();
  store->client.timeLimit = downloadTimeLimit;
  store->client.redirects = platform::Redirects::follow;
  store->client.bodyLimit = envelopeSizeLimit;
  if (rulesURLValue) {
    if (auto url = rulesURLOverride(*rulesURLValue)) store->url = std::move(*url);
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
  store->checked = lastCheckFor(*store);
  return store;
}

void writeJson(JsonWriter& out, const signedCatalog& value) {
  out.beginObject();
  out.key("rules");
  out.string(base64Encode(value.Rules));
  out.key("signature");
  out.string(base64Encode(value.Signature));
  out.endObject();
}

Result<signedCatalog> decodeSignedCatalog(std::string_view data) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(data));
  signedCatalog value;
  const auto base64 = [](std::string& destination) {
    return [&destination](const JsonDocument& doc, uint32_t node) {
      return decodeBase64(doc, node, destination);
    };
  };
  const JsonField fields[] = {{"rules", base64(value.Rules)},
                              {"signature", base64(value.Signature)}};
  TRY(decodeFields(doc, JsonDocument::rootId, fields));
  return value;
}

void writeJson(JsonWriter& out, const lastCheck& value) {
  out.beginObject();
  out.key("url");
  out.string(value.URL);
  out.key("when");
  if (value.When) {
    out.string(formatRFC3339(*value.When, platform::localUtcOffset(*value.When)));
  } else {
    out.null();
  }
  out.endObject();
}

Result<lastCheck> decodeLastCheck(std::string_view data) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(data));
  lastCheck value;
  const auto when = [&value](const JsonDocument& doc, uint32_t node) -> Status {
    std::string text;
    if (doc.node(node).type == JsonType::null) return {};
    TRY(decodeText(doc, node, text));
    TRY_ASSIGN(value.When, parseRFC3339(text));
    return {};
  };
  const JsonField fields[] = {{"url", value.URL}, {"when", when}};
  TRY(decodeFields(doc, JsonDocument::rootId, fields));
  return value;
}

}  // namespace dravik
