#include "catalog/catalog_store.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "platform/crypto.h"
#include "support/catalog_signing.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::sampleCatalog;

// The update URL of this build: its catalogue server setting and the fixed path.
const std::string builtUrl = std::string(DRAVIK_TEST_CATALOG_SERVER) + "/rules/catalog.json";

class CatalogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DRAVIK_NEED_SIGNING_KEY();
    paths_.home = home_.str();
    paths_.state = (home_ / "state").string();
  }

  Result<std::unique_ptr<CatalogStore>> open(
      const std::optional<std::string>& rulesUrl = std::nullopt) {
    return openCatalogStore(paths_, bundled_.str(), test::publicKeyBase64(), rulesUrl);
  }
  std::string openFailure() {
    auto store = open();
    return store ? std::string("(started)") : store.error().message();
  }
  fs::path state() const { return paths_.state; }

  test::TempDir home_;
  test::TempDir bundled_;
  PlatformPaths paths_{Platform::windows};
};

TEST_F(CatalogStoreTest, StartsFromTheShippedCatalogue) {
  test::writeSignedCatalog(bundled_.path(), sampleCatalog(5));
  const auto store = open();
  ASSERT_TRUE(store.has_value()) << store.error().message();
  const CatalogStore& s = **store;
  EXPECT_EQ(s.platform, Platform::windows);
  EXPECT_EQ(s.state, paths_.state);
  EXPECT_EQ(s.key.size(), 32u);
  EXPECT_EQ(s.url, builtUrl);
  EXPECT_EQ(s.bundled.version, 5);
  EXPECT_EQ(s.current.version, 5);
  EXPECT_FALSE(s.checked.has_value());
  EXPECT_EQ(s.client.timeLimit, std::chrono::seconds(8));
  EXPECT_EQ(s.client.redirects, platform::Redirects::follow);
  EXPECT_FALSE(fs::exists(state()));  // nothing is written at start
}

TEST_F(CatalogStoreTest, RefusesToStartWithoutAVerifiedShippedCatalogue) {
  const std::string document = sampleCatalog(1);
  const std::string signature = base64Encode(test::signDocument(document));
  struct Case {
    std::string name;
    std::string rules;      // empty: no file
    std::string signature;  // empty: no file
    std::string message;    // empty: starts
  };
  const std::vector<Case> cases = {
      {"signature with spaces and line breaks", document,
       " \r\n" + signature.substr(0, 40) + "\r\n" + signature.substr(40) + "\r\n\t", ""},
      {"signature not Base64", document, signature + "!", "illegal base64 data at input byte 88"},
      {"signature of 63 bytes", document, base64Encode(test::signDocument(document).substr(0, 63)),
       "verify bundled catalogue: invalid catalogue signature"},
      {"signature of 1024 bytes", document, signature + std::string(1024 - 88, ' '), ""},
      {"signature of 1025 bytes", document, signature + std::string(1025 - 88, ' '),
       "read bundled catalogue signature: response exceeds its size limit"},
      {"rules over the size limit", document + std::string(2'000'001 - document.size(), ' '),
       signature, "read bundled catalogue: response exceeds its size limit"},
      {"refused document", R"({"schema":1,"version":1})",
       base64Encode(test::signDocument(R"({"schema":1,"version":1})")),
       "verify bundled catalogue: unsupported catalogue schema or version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(bundled_ / "rules.json", c.rules);
    test::writeFile(bundled_ / "rules.json.sig", c.signature);
    EXPECT_EQ(openFailure(), c.message.empty() ? "(started)" : c.message);
  }

  fs::remove(bundled_ / "rules.json.sig");
  const std::string noSignature = openFailure();
  EXPECT_TRUE(noSignature.starts_with("read bundled catalogue signature: open ")) << noSignature;
  EXPECT_NE(noSignature.find("rules.json.sig"), std::string::npos) << noSignature;
}

TEST_F(CatalogStoreTest, RefusesABadPublicKey) {
  test::writeSignedCatalog(bundled_.path(), sampleCatalog(1));
  const std::string key = test::publicKeyBase64();
  for (const std::string& text :
       {std::string(), std::string("not base64"), base64Encode(std::string(31, 'k')),
        base64Encode(std::string(33, 'k')), key + "\n" + "A"}) {
    const auto store = openCatalogStore(paths_, bundled_.str(), text, std::nullopt);
    ASSERT_FALSE(store.has_value()) << text;
    EXPECT_EQ(store.error().message(), "invalid catalogue public key");
  }
}

TEST_F(CatalogStoreTest, PrefersANewerVerifiedCachedCatalogue) {
  test::writeSignedCatalog(bundled_.path(), sampleCatalog(5));
  // Cached catalogues name another rule, so the rules in force tell which one was taken.
  const auto cachedCatalog = [](int64_t version, std::string_view extra = "") {
    std::string document = sampleCatalog(version, extra);
    const std::string shippedId = R"("id":"npm-cache")";
    document.replace(document.find(shippedId), shippedId.size(), R"("id":"cached-rule")");
    return document;
  };
  const std::string newer = cachedCatalog(6);
  struct Case {
    std::string name;
    std::string cached;  // the content of "catalog.json"
    int64_t current;
    std::string rule;  // the id of the one rule in force
  };
  const std::vector<Case> cases = {
      {"same version", test::envelopeJson(cachedCatalog(5)), 5, "npm-cache"},
      {"older version", test::envelopeJson(cachedCatalog(4)), 5, "npm-cache"},
      {"newer version", test::envelopeJson(newer), 6, "cached-rule"},
      {"newer version, padded", test::envelopeJson(newer) + std::string(1000, ' '), 6,
       "cached-rule"},
      {"newer, signed by another key",
       test::envelopeJson(newer, platform::ed25519Sign(std::string(32, 'o'), newer).value()), 5,
       "npm-cache"},
      {"newer, signature of the older",
       test::envelopeJson(newer, test::signDocument(sampleCatalog(5))), 5, "npm-cache"},
      {"newer but refused", test::envelopeJson(cachedCatalog(6, R"(,"schema":2)")), 5, "npm-cache"},
      {"not an envelope", "[]", 5, "npm-cache"},
      {"not JSON", "{", 5, "npm-cache"},
      {"larger than its limit", test::envelopeJson(newer) + std::string(2'700'000, ' '), 5,
       "npm-cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(state() / "catalog.json", c.cached);
    const auto store = open();
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ((*store)->current.version, c.current);
    ASSERT_EQ((*store)->current.locations.size(), 1u);
    EXPECT_EQ((*store)->current.locations[0].id, c.rule);
    EXPECT_EQ((*store)->bundled.version, 5);
    ASSERT_EQ((*store)->bundled.locations.size(), 1u);
    EXPECT_EQ((*store)->bundled.locations[0].id, "npm-cache");
    EXPECT_EQ(test::readFile(state() / "catalog.json"), c.cached);  // left where it is
  }
}

TEST_F(CatalogStoreTest, KnowsTheLastCheckOnlyForItsOwnURL) {
  test::writeSignedCatalog(bundled_.path(), sampleCatalog(1));
  const std::string other = "https://127.0.0.1:9/rules/catalog.json";
  const std::string when = "2030-01-02T03:04:05.5+01:00";
  const TimePoint instant = parseRfc3339(when).value();
  const auto record = [&](const std::string& url, const std::string& time) {
    return R"({"url":")" + url + R"(","when":")" + time + R"("})";
  };
  struct Case {
    std::string name;
    std::string file;
    std::optional<std::string> rulesUrl;
    bool known;
  };
  const std::vector<Case> cases = {
      {"default URL", record(builtUrl, when), std::nullopt, true},
      {"member names in capitals", R"({"URL":")" + builtUrl + R"(","When":")" + when + R"("})",
       std::nullopt, true},
      {"another URL", record(other, when), std::nullopt, false},
      {"written before the variable was set", record(builtUrl, when), other, false},
      {"the variable's URL", record(other, when), other, true},
      {"URL in other letter case", record("HTTPS://127.0.0.1:9/rules/catalog.json", when), other,
       false},
      {"bad time", record(builtUrl, "yesterday"), std::nullopt, false},
      {"no time", R"({"url":")" + builtUrl + R"("})", std::nullopt, false},
      {"larger than its limit", record(builtUrl, when) + std::string(4096, ' '), std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(state() / "last-check.json", c.file);
    const auto store = open(c.rulesUrl);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ((*store)->checked.has_value(), c.known);
    if (c.known) {
      EXPECT_EQ(*(*store)->checked, instant);
    }
  }
}

TEST_F(CatalogStoreTest, TakesTheRulesURLOnlyWhenItIsHttpsWithAHost) {
  test::writeSignedCatalog(bundled_.path(), sampleCatalog(1));
  struct Case {
    std::optional<std::string> value;
    std::string url;  // empty: the default
  };
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"", ""},
      {"http://127.0.0.1:8443/rules/catalog.json", ""},
      {"https:///rules/catalog.json", ""},
      {"https:rules", ""},
      {"catalogue server", ""},
      {" https://127.0.0.1:9/x", ""},
      {"https://127.0.0.1:9/x ", ""},
      {"https://user:secret@127.0.0.1:9/x", ""},
      {"https://user@127.0.0.1:9/x", ""},
      {"https://@127.0.0.1:9/x", ""},
      {"https://127.0.0.1:65536/x", ""},
      {"https://127.0.0.1:0/x", ""},
      {"https://127.0.0.1:/x", "https://127.0.0.1:/x"},
      {"https://127.0.0.1:9/x", "https://127.0.0.1:9/x"},
      {"HTTPS://127.0.0.1:9/x?y=1", "https://127.0.0.1:9/x?y=1"},
  };
  for (const Case& c : cases) {
    const auto store = open(c.value);
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ((*store)->url, c.url.empty() ? builtUrl : c.url) << c.value.value_or("unset");
  }
}

TEST_F(CatalogStoreTest, VerifyChecksSizeAndSignatureBeforeTheDocument) {
  test::writeSignedCatalog(bundled_.path(), sampleCatalog(1));
  const auto store = open().value();
  const std::string big = sampleCatalog(2) + std::string(2'000'001 - sampleCatalog(2).size(), ' ');
  const std::string refused =
      R"({"schema":1,"version":1,"locations":[{"id":"A","desktop":{"x":[]}}]})";
  struct Case {
    std::string name;
    SignedCatalog value;
    std::string message;  // empty: verified
  };
  const std::vector<Case> cases = {
      {"valid", {sampleCatalog(2), test::signDocument(sampleCatalog(2))}, ""},
      {"over the size limit, signed",
       {big, test::signDocument(big)},
       "invalid catalogue signature"},
      {"no signature", {sampleCatalog(2), ""}, "invalid catalogue signature"},
      {"one byte changed",
       {sampleCatalog(3), test::signDocument(sampleCatalog(2))},
       "invalid catalogue signature"},
      {"refused document", {refused, test::signDocument(refused)}, R"(invalid desktop rule "A")"},
  };
  for (const Case& c : cases) {
    const auto catalog = store->verify(c.value);
    EXPECT_EQ(catalog ? std::string() : catalog.error().message(), c.message) << c.name;
  }
  store->key.pop_back();
  EXPECT_EQ(store->verify(cases[0].value).error().message(), "invalid catalogue signature");
}

TEST_F(CatalogStoreTest, OnlyTheShippedCatalogueVouchesForSafety) {
  const std::string shipped = R"({"schema":1,"version":1,"locations":[
    {"id":"same","title":"T","category":"packages","safety":"safe","desktop":{
      "windows":[{"root":"home","path":"a"},{"root":"localAppData","path":"b","detectOnly":true}],
      "linux":[{"root":"home","path":"l"}]}},
    {"id":"moved","title":"T","category":"packages","safety":"safe","desktop":{
      "windows":[{"root":"home","path":"m/cache","variables":[{"name":"M_HOME","path":"cache"}]}]},
      "desktopPatterns":{"windows":[{"root":"home","path":"v*/cache"}]}},
    {"id":"reviewed","title":"T","category":"packages","safety":"review","desktop":{
      "windows":[{"root":"home","path":"r"}]}},
    {"id":"linux-only","title":"T","category":"packages","safety":"safe","desktop":{
      "linux":[{"root":"home","path":"l"}]}}]})";
  test::writeSignedCatalog(bundled_.path(), shipped);
  const auto store = open().value();

  const auto rule = [](std::string id, Safety safety, std::vector<RulePath> windows) {
    CatalogRule r;
    r.id = std::move(id);
    r.title = "Other title";
    r.category = Category::other;
    r.note = "other note";
    r.safety = safety;
    r.desktop[Platform::windows] = std::move(windows);
    return r;
  };
  const RulePath a{"home", "a", false};
  const RulePath b{"localAppData", "b", true};
  const RulePath moved{"home", "m/cache", false, {{"M_HOME", "cache"}}};
  const RulePath pattern{"home", "v*/cache"};
  struct Case {
    std::string name;
    CatalogRule rule;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"same paths, other title, note and category", rule("same", Safety::safe, {a, b}), true},
      {"marked review here", rule("same", Safety::review, {a, b}), false},
      {"paths in another order", rule("same", Safety::safe, {b, a}), false},
      {"one path fewer", rule("same", Safety::safe, {a}), false},
      {"one path more", rule("same", Safety::safe, {a, b, a}), false},
      {"detect-only differs", rule("same", Safety::safe, {a, {"localAppData", "b", false}}), false},
      {"path in other letter case", rule("same", Safety::safe, {a, {"localAppData", "B", true}}),
       false},
      {"root differs", rule("same", Safety::safe, {{"roamingAppData", "a", false}, b}), false},
      {"shipped as review", rule("reviewed", Safety::safe, {{"home", "r", false}}), false},
      {"shipped without windows paths", rule("linux-only", Safety::safe, {{"home", "l", false}}),
       false},
      {"not shipped", rule("new", Safety::safe, {a}), false},
      // A variable moves what a path names, so it counts as much as the path.
      {"same variables and pattern", rule("moved", Safety::safe, {moved, pattern}), true},
      {"variable left out", rule("moved", Safety::safe, {{"home", "m/cache"}, pattern}), false},
      {"variable names the whole folder",
       rule("moved", Safety::safe, {{"home", "m/cache", false, {{"M_HOME", ""}}}, pattern}), false},
      {"other variable",
       rule("moved", Safety::safe, {{"home", "m/cache", false, {{"HOME", "cache"}}}, pattern}),
       false},
      {"variable added",
       rule("moved", Safety::safe,
            {{"home", "m/cache", false, {{"M_HOME", "cache"}, {"X", "cache"}}}, pattern}),
       false},
      {"pattern left out", rule("moved", Safety::safe, {moved}), false},
      {"pattern widened", rule("moved", Safety::safe, {moved, {"home", "*/cache"}}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(store->isBundledSafe(c.rule), c.safe) << c.name;
  // Only the exact word is safe: "Safe" names no safety, so no rule can carry it.
  EXPECT_FALSE(parseSafety("Safe").has_value());

  CatalogRule otherPlatforms = rule("same", Safety::safe, {a, b});
  otherPlatforms.desktop[Platform::gnuLinux] = {{"home", "different", true}};
  EXPECT_TRUE(store->isBundledSafe(otherPlatforms));
}

TEST(SignedCatalogJson, RoundTripsAsBase64) {
  const SignedCatalog value{std::string("{\"a\":\"<&>\"}\0", 12), std::string(64, '\xff')};
  JsonWriter out;
  writeJson(out, value);
  EXPECT_TRUE(out.output().starts_with(R"({"rules":"eyJhIjoiPCY+In0A","signature":"/////)"))
      << out.output();
  const auto back = decodeSignedCatalog(out.output()).value();
  EXPECT_EQ(back.rules, value.rules);
  EXPECT_EQ(back.signature, value.signature);
  EXPECT_FALSE(decodeSignedCatalog(R"({"rules":"***"})").has_value());
  EXPECT_FALSE(decodeSignedCatalog(R"({"rules":1})").has_value());
}

TEST(LastCheckJson, RoundTripsTheInstant) {
  const LastCheck value{"https://127.0.0.1:9/x", parseRfc3339("2030-06-01T10:00:00.25Z").value()};
  JsonWriter out;
  writeJson(out, value);
  EXPECT_TRUE(out.output().starts_with(R"({"url":"https://127.0.0.1:9/x","when":"2030-06-01T)"))
      << out.output();
  const auto back = decodeLastCheck(out.output()).value();
  EXPECT_EQ(back.url, value.url);
  EXPECT_EQ(back.when, value.when);
}

TEST(LastCheckJson, KeepsAUsableValidatorAndDropsAnyOther) {
  const std::string head = R"({"url":"https://127.0.0.1:9/x","when":"2030-06-01T10:00:00Z")";
  struct Case {
    std::string name;
    std::string text;
    std::optional<CatalogValidator> validator;
  };
  // The longest ETag kept, as text and as written in JSON.
  const std::string longTag = "\"" + std::string(maxValidatorBytes - 2, 'a') + "\"";
  const std::string longTagJson = "\\\"" + std::string(maxValidatorBytes - 2, 'a') + "\\\"";
  const std::vector<Case> cases = {
      {"record without one, as older engines write it", head + "}", std::nullopt},
      {"both",
       head +
           R"(,"validator":{"etag":"\"a\"","lastModified":"Tue, 15 Dec 2026 02:00:00 GMT","version":3}})",
       CatalogValidator{"\"a\"", "Tue, 15 Dec 2026 02:00:00 GMT", 3}},
      {"ETag alone", head + R"(,"validator":{"etag":"W/\"a\"","version":3}})",
       CatalogValidator{"W/\"a\"", "", 3}},
      {"longest ETag", head + R"(,"validator":{"etag":")" + longTagJson + R"(","version":1}})",
       CatalogValidator{longTag, "", 1}},
      {"null", head + R"(,"validator":null})", std::nullopt},
      {"not an object", head + R"(,"validator":"\"a\""})", std::nullopt},
      {"version as text", head + R"(,"validator":{"etag":"\"a\"","version":"3"}})", std::nullopt},
      {"no version", head + R"(,"validator":{"etag":"\"a\""}})", std::nullopt},
      {"nothing to send", head + R"(,"validator":{"version":3}})", std::nullopt},
      {"line break in the ETag", head + R"(,"validator":{"etag":"\"a\"\r\nX: y","version":3}})",
       std::nullopt},
      {"ETag too long", head + R"(,"validator":{"etag":"a)" + longTagJson + R"(","version":1}})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = decodeLastCheck(c.text);
    ASSERT_TRUE(check.has_value()) << check.error().message();
    EXPECT_EQ(check->url, "https://127.0.0.1:9/x");  // the rest of the record stands
    EXPECT_TRUE(check->when.has_value());
    EXPECT_EQ(check->validator, c.validator);
    if (!c.validator) continue;
    JsonWriter out;
    writeJson(out, *check);
    EXPECT_EQ(decodeLastCheck(out.output()).value().validator, c.validator) << out.output();
  }
}

TEST_F(CatalogStoreTest, TakesTheValidatorOnlyFromTheRecordOfItsURL) {
  test::writeSignedCatalog(bundled_.path(), sampleCatalog(1));
  const std::string other = "https://127.0.0.1:9/rules/catalog.json";
  for (const std::string& url : {builtUrl, other}) {
    SCOPED_TRACE(url);
    test::writeFile(
        state() / "last-check.json",
        R"({"url":")" + url +
            R"(","when":"2030-01-02T03:04:05Z","validator":{"etag":"\"e\"","version":1}})");
    const auto store = open(std::nullopt);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ((*store)->validator.has_value(), url == builtUrl);
  }
}

}  // namespace
}  // namespace dravik
