#pragma once

// The signed catalogues the engine keeps: the shipped one beside the
// executable, a newer verified download in the state folder, the record of
// the last update check, and the refresh that asks the server for a newer one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/rfc3339.h"
#include "catalog/catalog_file.h"
#include "domain/records.h"
#include "paths/user_paths.h"
#include "platform/http.h"
#include "wire/json_writer.h"

namespace dravik {

// Files and read limits of the store.
inline constexpr const char* bundledRulesFile = "rules.json";
inline constexpr const char* bundledSignatureFile = "rules.json.sig";
inline constexpr const char* cachedCatalogFile = "catalog.json";
inline constexpr const char* lastCheckFile = "last-check.json";
inline constexpr int64_t signatureSizeLimit = 1024;
// The Base64 text of the largest document, and room for the signature, the
// member names and some white space.
inline constexpr int64_t envelopeOverhead = 33'332;
inline constexpr int64_t envelopeSizeLimit = (catalogSizeLimit + 2) / 3 * 4 + envelopeOverhead;
inline constexpr int64_t lastCheckSizeLimit = 4096;
inline constexpr const char* rulesUrlVariable = "DRAVIK_RULES_URL";
inline constexpr std::chrono::seconds downloadTimeLimit{8};
// Without force, the server is asked at most once in this long.
inline constexpr std::chrono::seconds updateInterval{86'400};

// A catalogue document and the Ed25519 signature of exactly its bytes; both
// travel as standard Base64 text.
struct SignedCatalog {
  std::string rules;
  std::string signature;
};

// What the server said identifies the catalogue it sent: its ETag and
// Last-Modified, and the version of that catalogue once it verified.
struct CatalogValidator {
  std::string etag;
  std::string lastModified;
  int64_t version = 0;

  bool operator==(const CatalogValidator&) const = default;
};

// The longest validator kept; a longer one, or one with control characters,
// is not one this engine sends back.
inline constexpr size_t maxValidatorBytes = 256;

// When the last update check began, and for which URL; with the validator of
// the last catalogue that URL sent and this engine verified, when there is one.
struct LastCheck {
  std::string url;
  std::optional<TimePoint> when;
  std::optional<CatalogValidator> validator = std::nullopt;
};

// What the server answered to a catalogue request.
struct CatalogAnswer {
  // The signed envelope; absent when the server answered "304 Not Modified" to
  // a request that named a validator, so the catalogue it stands for holds.
  std::optional<SignedCatalog> envelope;
  // The answer's own validator (version 0), when it sent a usable one.
  std::optional<CatalogValidator> validator;
};

// When a refresh asks the server: once the last check is a day old, or now.
enum class UpdateCheck : uint8_t { whenDue, forced };

// What a refresh leaves in force, and why it is not newer when a check failed.
// Both matter: the scan looks only at the status, even beside an error.
struct RefreshOutcome {
  RulesStatus status;
  std::optional<Error> error;
};

// The engine's cleanup rules: the shipped catalogue, which alone vouches for
// safety, and the current one, which may be a newer verified download.
struct CatalogStore {
  Platform platform = nativePlatform();
  std::string key;  // Ed25519 public key, 32 bytes
  std::string state;
  std::string url;
  // How the download is sent: 8 s for the whole exchange, redirects followed.
  platform::HttpOptions client;
  CatalogFile bundled;
  CatalogFile current;
  std::optional<TimePoint> checked;  // empty when no check is known
  // The validator of the last verified download from `url`; sent with the next
  // check only while that catalogue is not newer than `current`.
  std::optional<CatalogValidator> validator;

  // Checks the signature with `key`, then parses the document.
  Result<CatalogFile> verify(const SignedCatalog& value) const;
  // Whether a rule of the current catalogue may count as safe: the shipped
  // catalogue has it as safe with the same paths for this platform.
  bool isBundledSafe(const CatalogRule& rule) const;

  // Checks the server for a newer catalogue, when due unless `when` is
  // `forced`. Every check, failed or not, is recorded in "last-check.json".
  RefreshOutcome refresh(const Context& ctx, UpdateCheck when);
  // Fetches and decodes the envelope at `url`; the signature is not checked.
  Result<SignedCatalog> download(const Context& ctx) const;
  // Asks `url` for the catalogue, naming `sent` (If-None-Match with its ETag,
  // else If-Modified-Since with its Last-Modified) when given. A 304 answer is
  // accepted only to a request that named a validator.
  Result<CatalogAnswer> fetch(const Context& ctx,
                              const std::optional<CatalogValidator>& sent) const;
  // Verifies the envelope and, when it is newer than `current`, saves it as
  // "catalog.json" and makes it current. False without an error when it is
  // valid but not newer.
  Result<bool> install(const SignedCatalog& value);
  // install, giving the verified catalogue's version as well.
  Result<bool> install(const SignedCatalog& value, int64_t& version);
};

// Where the shipped catalogue of an engine in `engineFolder` lies: that folder
// when it holds "rules.json" (a build, the Windows layout), else
// "../share/dravik" from it when that folder exists (an install under a
// prefix: the engine in bin/, the catalogue in share/dravik/), else that
// folder again; so a missing catalogue is named where it was looked for.
std::string shippedCatalogFolder(const std::string& engineFolder);

// The store for these user folders, with the shipped catalogue read from the
// shippedCatalogFolder of `engineFolder`. Uses the built-in key and URL and
// "DRAVIK_RULES_URL".
Result<std::unique_ptr<CatalogStore>> newCatalogStore(const PlatformPaths& paths,
                                                      const std::string& engineFolder);

// newCatalogStore with the key text and the variable's value given.
Result<std::unique_ptr<CatalogStore>> openCatalogStore(
    const PlatformPaths& paths, const std::string& bundledDir, std::string_view publicKeyText,
    const std::optional<std::string>& rulesUrlValue);

// The signature check and document validation of `verify` for any key.
Result<CatalogFile> verifyCatalog(std::string_view key, const SignedCatalog& value);

// The update URL that "DRAVIK_RULES_URL" selects: an https URL with a host,
// without user information, that the HTTP client accepts, in normal form;
// nothing when the value does not qualify.
std::optional<std::string> rulesUrlOverride(std::string_view value);

// Settings of the build.
std::string_view builtInCatalogKey();
std::string defaultRulesUrl();

void writeJson(JsonWriter& out, const SignedCatalog& value);
Result<SignedCatalog> decodeSignedCatalog(std::string_view data);
void writeJson(JsonWriter& out, const LastCheck& value);
// A validator whose text would not be a usable header value is dropped, and
// the rest of the record stands.
Result<LastCheck> decodeLastCheck(std::string_view data);
// Whether `text` can travel back to the server as a header value.
bool isValidatorText(std::string_view text);

}  // namespace dravik
