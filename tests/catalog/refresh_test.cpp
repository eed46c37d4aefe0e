// The refresh of a store against the local HTTPS server, where a process-level
// test would have to wait out real time: the day between checks and the time
// limit of the download.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalog/catalog_store.h"
#include "support/catalog_signing.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpsServer;

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DRAVIK_NEED_SIGNING_KEY();
    if (auto reason = HttpsServer::unavailableReason()) GTEST_SKIP() << *reason;
    auto shared = HttpsServer::shared();
    ASSERT_TRUE(shared) << shared.error().message();
    server_ = *shared;
    test::writeSignedCatalog(bundled_.path(), test::sampleCatalog(5));
    paths_.home = home_.str();
    paths_.state = (home_ / "state").string();
  }

  // A store of shipped version 5 that downloads from `path` of the server.
  std::unique_ptr<CatalogStore> storeFor(const std::string& path) {
    auto store =
        openCatalogStore(paths_, bundled_.str(), test::publicKeyBase64(), server_->url(path));
    EXPECT_TRUE(store) << store.error().message();
    return store ? std::move(*store) : nullptr;
  }

  // The record "last-check.json" holds; an empty URL when there is none.
  LastCheck recordedCheck() const {
    const fs::path file = home_ / "state" / "last-check.json";
    if (!fs::exists(file)) return {};
    return decodeLastCheck(test::readFile(file)).value_or(LastCheck{});
  }

  HttpsServer* server_ = nullptr;
  test::TempDir home_;
  test::TempDir bundled_;
  PlatformPaths paths_{Platform::windows};
};

TEST_F(RefreshTest, AsksTheServerOnlyWhenTheLastCheckIsADayOldOrInTheFuture) {
  using Age = std::optional<std::chrono::seconds>;  // how long ago the last check began
  struct Case {
    std::string name;
    Age age;
    bool force;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"no check known", std::nullopt, false, true},   {"a second ago", 1s, false, false},
      {"just under a day ago", 86'399s, false, false}, {"a day ago", 86'400s, false, true},
      {"an hour in the future", -3600s, false, true},  {"a second ago, forced", 1s, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / "state");
    const std::string path = server_->script({.status = 404});
    auto store = storeFor(path);
    ASSERT_NE(store, nullptr);
    std::optional<TimePoint> before;
    if (c.age) before = std::chrono::system_clock::now() - *c.age;
    store->checked = before;

    const auto start = std::chrono::system_clock::now();
    const RefreshOutcome outcome =
        store->refresh(Context{}, c.force ? UpdateCheck::forced : UpdateCheck::whenDue);
    EXPECT_EQ(outcome.status.version, 5);
    EXPECT_EQ(server_->requests(path).size(), c.asks ? 1u : 0u);
    if (!c.asks) {
      EXPECT_EQ(outcome.status.state, RulesState::skipped);
      EXPECT_FALSE(outcome.error.has_value());
      EXPECT_EQ(store->checked, before);
      EXPECT_FALSE(fs::exists(home_ / "state"));  // nothing written
      continue;
    }
    EXPECT_EQ(outcome.status.state, RulesState::current);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->message(), "catalogue server returned HTTP 404");
    // The check began now, and the failed check is recorded all the same.
    ASSERT_TRUE(store->checked.has_value());
    EXPECT_GE(*store->checked, start);
    const LastCheck record = recordedCheck();
    EXPECT_EQ(record.url, store->url);
    EXPECT_EQ(record.when, store->checked);
  }
}

TEST_F(RefreshTest, SilentServerEndsAtTheTimeLimitOrOnCancellation) {
  struct Case {
    std::string name;
    std::chrono::milliseconds timeLimit;
    bool cancel;
    std::string error;
  };
  // The real limit is 8 s; waiting it out here would only slow the suite.
  const std::vector<Case> cases = {
      {"time limit", 300ms, false, "check cleanup rules: request timed out"},
      {"cancelled", 20s, true, "check cleanup rules: context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / "state");
    const std::string path = server_->script({.silent = true});
    auto store = storeFor(path);
    ASSERT_NE(store, nullptr);
    store->client.timeLimit = c.timeLimit;
    Context ctx;
    std::thread canceller([&] {
      if (c.cancel && server_->awaitRequest(path)) ctx.cancel();
    });
    const RefreshOutcome outcome = store->refresh(ctx, UpdateCheck::forced);
    canceller.join();
    EXPECT_EQ(outcome.status.version, 5);
    EXPECT_EQ(outcome.status.state, RulesState::current);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->message(), c.error);
    EXPECT_EQ(recordedCheck().url, store->url);
  }
}

TEST_F(RefreshTest, UnsavedCatalogueIsNotUsed) {
  // A file where the state folder belongs makes every save fail.
  test::writeFile(home_ / "state", "");
  const std::string path =
      server_->script({.status = 200, .body = test::envelopeJson(test::sampleCatalog(6))});
  auto store = storeFor(path);
  ASSERT_NE(store, nullptr);
  const SignedCatalog downloaded = store->download(Context{}).value();
  const Result<bool> installed = store->install(downloaded);
  ASSERT_FALSE(installed.has_value());
  EXPECT_TRUE(installed.error().message().starts_with("save catalogue: "))
      << installed.error().message();
  EXPECT_GT(installed.error().message().size(), std::string_view("save catalogue: ").size());
  EXPECT_NE(installed.error().cause(), nullptr);
  EXPECT_EQ(store->current.version, 5);

  // Once the folder can be written, the same envelope installs.
  fs::remove(home_ / "state");
  const Result<bool> again = store->install(downloaded);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_TRUE(*again);
  EXPECT_EQ(store->current.version, 6);
  EXPECT_EQ(decodeSignedCatalog(test::readFile(home_ / "state" / "catalog.json"))->rules,
            downloaded.rules);
}

// A server that serves an older catalogue, or the same one again, changes
// nothing: only a newer one is saved and put in force.
TEST_F(RefreshTest, OnlyANewerCatalogueIsInstalled) {
  struct Case {
    int64_t served;
    RulesState state;
    int64_t current;
  };
  const std::vector<Case> cases = {
      {4, RulesState::current, 5}, {5, RulesState::current, 5}, {6, RulesState::updated, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.served));
    fs::remove_all(home_ / "state");
    const std::string path =
        server_->script({.status = 200, .body = test::envelopeJson(test::sampleCatalog(c.served))});
    auto store = storeFor(path);
    ASSERT_NE(store, nullptr);
    const RefreshOutcome outcome = store->refresh(Context{}, UpdateCheck::forced);
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
    EXPECT_EQ(outcome.status.state, c.state);
    EXPECT_EQ(store->current.version, c.current);
    EXPECT_EQ(fs::exists(home_ / "state" / "catalog.json"), c.state == RulesState::updated);
    // The next start finds what is in force now.
    auto next = storeFor(path);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->current.version, c.current);
  }
}

// The headers a catalogue request carried that make it conditional.
std::vector<std::pair<std::string, std::string>> conditions(const test::RecordedRequest& request) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& header : test::ownHeaders(request)) {
    if (header.first == "if-none-match" || header.first == "if-modified-since") {
      found.push_back(header);
    }
  }
  return found;
}

TEST_F(RefreshTest, ConditionalChecksDownloadOnlyWhatChanged) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::string lastModified = "Tue, 15 Dec 2026 02:00:00 GMT";
  struct Case {
    std::string name;
    std::optional<CatalogValidator> stored;  // the record's validator before the check
    test::ScriptedAnswer answer;
    Headers sent;
    RulesState state;
    int64_t version;  // current afterwards
    std::string error;
    std::optional<CatalogValidator> kept;  // the record's validator afterwards
  };
  const std::string five = test::envelopeJson(test::sampleCatalog(5));
  const std::string six = test::envelopeJson(test::sampleCatalog(6));
  const CatalogValidator tagFive{"\"v5\"", "", 5};
  const std::vector<Case> cases = {
      {"unchanged: 304 keeps what is installed",
       tagFive,
       {.body = five, .etag = "\"v5\""},
       {{"if-none-match", "\"v5\""}},
       RulesState::current,
       5,
       "",
       tagFive},
      {"changed: the new catalogue and its validator",
       tagFive,
       {.body = six, .etag = "\"v6\""},
       {{"if-none-match", "\"v5\""}},
       RulesState::updated,
       6,
       "",
       CatalogValidator{"\"v6\"", "", 6}},
      {"first check learns the validator of a catalogue that is not newer",
       std::nullopt,
       {.body = five, .etag = "W/\"5\"", .lastModified = lastModified},
       {},
       RulesState::current,
       5,
       "",
       CatalogValidator{"W/\"5\"", lastModified, 5}},
      {"Last-Modified alone is sent back as If-Modified-Since",
       CatalogValidator{"", lastModified, 5},
       {.body = five, .lastModified = lastModified},
       {{"if-modified-since", lastModified}},
       RulesState::current,
       5,
       "",
       CatalogValidator{"", lastModified, 5}},
      {"a server without validators works as before",
       tagFive,
       {.body = five},
       {{"if-none-match", "\"v5\""}},
       RulesState::current,
       5,
       "",
       std::nullopt},
      {"a validator of a catalogue newer than the current one is not sent",
       CatalogValidator{"\"v7\"", "", 7},
       {.body = five, .etag = "\"v7\""},
       {},
       RulesState::current,
       5,
       "",
       CatalogValidator{"\"v7\"", "", 5}},
      {"304 to a request without a validator is a failure",
       std::nullopt,
       {.status = 304},
       {},
       RulesState::current,
       5,
       "catalogue server returned HTTP 304",
       std::nullopt},
      {"a changed catalogue that does not verify keeps the old validator",
       tagFive,
       {.body = test::envelopeJson(test::sampleCatalog(6), std::string(64, 'x')), .etag = "\"v6\""},
       {{"if-none-match", "\"v5\""}},
       RulesState::current,
       5,
       "invalid catalogue signature",
       tagFive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / "state");
    const std::string path = server_->script(c.answer);
    auto store = storeFor(path);
    ASSERT_NE(store, nullptr);
    store->validator = c.stored;
    const auto start = std::chrono::system_clock::now();

    const RefreshOutcome outcome = store->refresh(Context{}, UpdateCheck::forced);
    EXPECT_EQ(outcome.status.state, c.state);
    EXPECT_EQ(outcome.status.version, c.version);
    EXPECT_EQ(store->current.version, c.version);
    EXPECT_EQ(outcome.error ? outcome.error->message() : "", c.error);
    const auto arrived = server_->requests(path);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(conditions(arrived[0]), c.sent);
    // Only a newer verified catalogue is saved; every check is recorded.
    EXPECT_EQ(fs::exists(home_ / "state" / "catalog.json"), c.state == RulesState::updated);
    const LastCheck record = recordedCheck();
    EXPECT_EQ(record.url, store->url);
    ASSERT_TRUE(record.when.has_value());
    EXPECT_GE(*record.when, start);
    EXPECT_EQ(record.validator, c.kept);
    EXPECT_EQ(store->validator, c.kept);
  }
}

// The validator survives a restart with the record, and the next check of an
// unchanged catalogue costs the server a 304 and nothing else.
TEST_F(RefreshTest, ValidatorOfTheRecordMakesTheNextStartAskConditionally) {
  const std::string path =
      server_->script({.body = test::envelopeJson(test::sampleCatalog(6)), .etag = "\"six\""});
  auto first = storeFor(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->refresh(Context{}, UpdateCheck::forced).status.state, RulesState::updated);

  auto second = storeFor(path);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->current.version, 6);
  ASSERT_TRUE(second->validator.has_value());
  EXPECT_EQ(*second->validator, (CatalogValidator{"\"six\"", "", 6}));
  const RefreshOutcome outcome = second->refresh(Context{}, UpdateCheck::forced);
  EXPECT_EQ(outcome.status.state, RulesState::current);
  EXPECT_FALSE(outcome.error.has_value());
  const auto arrived = server_->requests(path);
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ(conditions(arrived[1]),
            (std::vector<std::pair<std::string, std::string>>{{"if-none-match", "\"six\""}}));
}

}  // namespace
}  // namespace dravik
