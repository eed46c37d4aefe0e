// The "rules" action end to end: an engine process with its own shipped
// catalogue (version 5) asking the local HTTPS server for updates.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/rfc3339.h"
#include "catalog/catalog_store.h"
#include "platform/crypto.h"
#include "support/catalog_signing.h"
#include "support/engine_env.h"
#include "support/host.h"
#include "support/https_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Listener = HttpsServer::Listener;

constexpr const char* rulesRequest = "{\"action\":\"rules\"}\n";
constexpr const char* forcedRequest = "{\"action\":\"rules\",\"force\":true}\n";

std::string rulesLine(int64_t version, const std::string& status) {
  return R"({"ok":true,"result":{"version":)" + std::to_string(version) + R"(,"status":")" +
         status + R"("}})";
}

// The "error" text of a failure line; a marker when the line is anything else.
std::string errorOf(const std::string& line) {
  const auto doc = JsonDocument::parse(line);
  if (!doc || !line.starts_with(R"({"ok":false,"error":)")) return "(not a failure: " + line + ")";
  std::string error;
  const JsonField fields[] = {{"error", error}};
  (void)decodeFields(*doc, JsonDocument::rootId, fields);
  return error;
}

std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

// The engine's state folder inside the test's home.
fs::path stateDir(const TempDir& home) {
#ifdef _WIN32
  return home / "AppData" / "Local" / "Dravik" / "catalogue";
#else
  return home / ".local" / "state" / "dravik" / "catalogue";
#endif
}

ScriptedAnswer serving(const std::string& body) {
  return {.status = 200, .body = body};
}

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DRAVIK_NEED_SIGNING_KEY();
    if (auto reason = HttpsServer::unavailableReason()) GTEST_SKIP() << *reason;
    auto shared = HttpsServer::shared();
    ASSERT_TRUE(shared) << shared.error().message();
    server_ = *shared;
    writeSignedCatalog(app_.path(), sampleCatalog(5));
    engine_ = copyEngineTo(app_.path());
  }

  // An engine with its state in `home` that downloads from `path` of the server.
  ChildProcess::Options optionsFor(const TempDir& home, const std::string& path) const {
    auto options = engineOptions(home, server_->url(path));
    for (const auto& [name, value] : server_->trustEnv()) options.env[name] = value;
    return options;
  }
  // The response lines to `input`, after checking that the engine ended well.
  std::vector<std::string> ask(const TempDir& home, const std::string& path,
                               const std::string& input) const {
    const RunResult run = runProcess(engine_, optionsFor(home, path), input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    return linesOf(run.out);
  }

  HttpsServer* server_ = nullptr;
  TempDir app_;
  std::string engine_;
};

TEST_F(RulesTest, NewerCatalogueIsSavedAndKeptAcrossStarts) {
  const std::string document = sampleCatalog(6);
  const std::string envelope = envelopeJson(document);
  struct Case {
    std::string name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"envelope", envelope},
      {"envelope padded to the size limit",
       envelope + std::string(2'700'000 - envelope.size(), ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string path = server_->script(serving(c.body));
    EXPECT_EQ(ask(home, path, std::string(rulesRequest) + rulesRequest),
              (std::vector{rulesLine(6, "updated"), rulesLine(6, "skipped")}));

    const auto saved = decodeSignedCatalog(readFile(stateDir(home) / "catalog.json"));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->rules, document);
    EXPECT_EQ(saved->signature, signDocument(document));
    const auto check = decodeLastCheck(readFile(stateDir(home) / "last-check.json"));
    ASSERT_TRUE(check) << check.error().message();
    EXPECT_EQ(check->url, server_->url(path));

    // The next start uses the saved catalogue and honours the recorded check.
    EXPECT_EQ(ask(home, path, rulesRequest), std::vector{rulesLine(6, "skipped")});
    EXPECT_EQ(server_->requests(path).size(), 1u);
  }
}

TEST_F(RulesTest, CatalogueNotNewerIsNotSaved) {
  for (const int64_t version : {5, 4}) {
    SCOPED_TRACE(version);
    TempDir home;
    const std::string path = server_->script(serving(envelopeJson(sampleCatalog(version))));
    EXPECT_EQ(ask(home, path, forcedRequest), std::vector{rulesLine(5, "current")});
    EXPECT_FALSE(fs::exists(stateDir(home) / "catalog.json"));
    EXPECT_TRUE(fs::exists(stateDir(home) / "last-check.json"));
  }
}

TEST_F(RulesTest, AsksAtMostOnceADayUnlessForced) {
  TempDir home;
  const std::string path = server_->script(serving(envelopeJson(sampleCatalog(5))));
  const std::string input = std::string(rulesRequest) + rulesRequest + forcedRequest + rulesRequest;
  EXPECT_EQ(ask(home, path, input),
            (std::vector{rulesLine(5, "current"), rulesLine(5, "skipped"), rulesLine(5, "current"),
                         rulesLine(5, "skipped")}));
  EXPECT_EQ(server_->requests(path).size(), 2u);
}

TEST_F(RulesTest, CheckRecordedByAnEarlierRun) {
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string name;
    TimePoint when;
    bool sameUrl;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"an hour ago", now - 1h, true, false},
      {"a day ahead: the clock went back", now + 24h, true, true},
      {"an hour ago, for another URL", now - 1h, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string path = server_->script(serving(envelopeJson(sampleCatalog(5))));
    const std::string url = c.sameUrl ? server_->url(path) : server_->url(path + "x");
    writeFile(stateDir(home) / "last-check.json",
              R"({"url":")" + url + R"(","when":")" + formatRfc3339(c.when, 0) + "\"}\n");
    EXPECT_EQ(ask(home, path, rulesRequest),
              std::vector{rulesLine(5, c.asks ? "current" : "skipped")});
    EXPECT_EQ(server_->requests(path).size(), c.asks ? 1u : 0u);
  }
}

TEST_F(RulesTest, FailedChecksAnswerTheFailureAndAreRecorded) {
  const std::string newer = sampleCatalog(6);
  const std::string otherKey(32, '\x07');
  const std::string schema2 = sampleCatalog(6, R"(,"schema":2)");
  struct Case {
    std::string name;
    std::function<std::string()> path;  // scripts the server, gives the engine's path
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not found", [&] { return server_->script({.status = 404, .body = "gone"}); },
       "catalogue server returned HTTP 404"},
      {"redirect to plain http",
       [&] {
         const std::string plain =
             server_->url(server_->script(serving(envelopeJson(newer))), Listener::http);
         return server_->script({.status = 302, .headers = {{"Location", plain}}});
       },
       "catalogue server returned HTTP 200"},
      {"body one byte over the limit",
       [&] { return server_->script({.status = 200, .bodySize = 2'700'001}); },
       "response exceeds its size limit"},
      {"body at the limit, not JSON",
       [&] { return server_->script({.status = 200, .bodySize = 2'700'000}); },
       "invalid JSON: Invalid value. (at byte 0)"},
      {"not an envelope", [&] { return server_->script(serving(R"({"rules":1})")); },
       "json: cannot read number as text"},
      {"signed by another key",
       [&] {
         return server_->script(
             serving(envelopeJson(newer, platform::ed25519Sign(otherKey, newer).value())));
       },
       "invalid catalogue signature"},
      {"newer catalogue the engine refuses",
       [&] { return server_->script(serving(envelopeJson(schema2))); },
       "unsupported catalogue schema or version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string path = c.path();
    // The failed check counts: the next request within the day does not ask again.
    const auto lines = ask(home, path, std::string(rulesRequest) + rulesRequest);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(errorOf(lines[0]), c.error);
    EXPECT_EQ(lines[1], rulesLine(5, "skipped"));
    EXPECT_EQ(server_->requests(path).size(), 1u);
    EXPECT_TRUE(fs::exists(stateDir(home) / "last-check.json"));
    EXPECT_FALSE(fs::exists(stateDir(home) / "catalog.json"));
  }
}

TEST_F(RulesTest, UnsavedCatalogueLeavesTheOldOneInUse) {
  TempDir home;
  // A file where the state folder belongs: nothing can be saved, even as root.
  writeFile(stateDir(home), "not a folder");
  const std::string path = server_->script(serving(envelopeJson(sampleCatalog(6))));
  auto child = ChildProcess::start(engine_, optionsFor(home, path));
  ASSERT_NE(child, nullptr);

  ASSERT_TRUE(child->writeInput(forcedRequest));
  const std::string error = errorOf(child->readLine().value_or(""));
  EXPECT_TRUE(error.starts_with("save catalogue: ")) << error;
  EXPECT_GT(error.size(), std::string_view("save catalogue: ").size());

  // The server now has the shipped version: the engine still has it too.
  server_->script(path, serving(envelopeJson(sampleCatalog(5))));
  ASSERT_TRUE(child->writeInput(forcedRequest));
  EXPECT_EQ(child->readLine(), rulesLine(5, "current"));
  child->closeInput();
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(readFile(stateDir(home)), "not a folder");
}

TEST_F(RulesTest, InterruptEndsAnExchangeWithASilentServer) {
  if (runningUnderWine()) {
    GTEST_SKIP() << "Wine cannot deliver a console interrupt to the engine; "
                    "RefreshTest covers the cancellation";
  }
  TempDir home;
  const std::string path = server_->script({.silent = true});
  auto child = ChildProcess::start(engine_, optionsFor(home, path));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->writeInput(forcedRequest));
  for (int i = 0; i < 1000 && server_->requests(path).empty(); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(server_->requests(path).size(), 1u);
  if (!child->interrupt()) GTEST_SKIP() << "this host cannot deliver a console interrupt";

  // Well within the 8 s limit, or the message would be the time-out's.
  const std::string error = errorOf(child->readLine().value_or(""));
  EXPECT_EQ(error, "check cleanup rules: context canceled");
  child->closeInput();
  EXPECT_EQ(child->wait(), 0);
  EXPECT_TRUE(fs::exists(stateDir(home) / "last-check.json"));
}

}  // namespace
}  // namespace dravik::test
