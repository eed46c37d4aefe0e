// The catalogue refresh as the engine runs it, for the "rules" action and
// before a scan: what it answers and when it forgets the last scan.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "protocol/protocol.h"
#include "support/catalog_signing.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

// The plan of a scan this engine made before; it is never cleaned here.
CleanPlan earlierScan() {
  CleanPlan plan;
  plan.scanId = "0123456789abcdef0123456789abcdef";
  return plan;
}

// The id of the scan a clean may name; empty when there is none.
std::string cleanableScan(const Engine& engine) {
  return engine.lastScan() ? engine.lastScan()->scanId : "";
}

using test::HttpsServer;
using test::ScriptedAnswer;

TEST(RulesActionTest, AnswersTheRefreshAndForgetsTheScanOnlyAfterAnUpdate) {
  DRAVIK_NEED_SIGNING_KEY();
  if (auto reason = HttpsServer::unavailableReason()) GTEST_SKIP() << *reason;
  auto server = HttpsServer::shared();
  ASSERT_TRUE(server) << server.error().message();
  test::TempDir bundled;
  test::writeSignedCatalog(bundled.path(), test::sampleCatalog(5));

  struct Case {
    std::string name;
    std::string action;
    ScriptedAnswer answer;
    std::string error;   // empty: success
    RulesStatus status;  // on success
    bool keepsScan;
  };
  const auto envelope = [](int64_t version) {
    return ScriptedAnswer{.status = 200, .body = test::envelopeJson(test::sampleCatalog(version))};
  };
  const std::vector<Case> cases = {
      {"newer catalogue", "rules", envelope(6), "", {6, RulesState::updated}, false},
      {"same version", "rules", envelope(5), "", {5, RulesState::current}, true},
      {"failed download", "rules", {.status = 500}, "catalogue server returned HTTP 500", {}, true},
      {"action in capitals", "Rules", envelope(6), "unknown desktop operation", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    PlatformPaths paths(Platform::windows);
    paths.home = home.str();
    paths.state = home.str();
    const std::string path = (*server)->script(c.answer);
    auto store =
        openCatalogStore(paths, bundled.str(), test::publicKeyBase64(), (*server)->url(path));
    ASSERT_TRUE(store) << store.error().message();
    Engine engine(paths, std::move(*store), nullptr, earlierScan());

    const auto request = decodeRequest(R"({"action":")" + c.action + R"(","force":true})");
    ASSERT_TRUE(request.has_value()) << request.error().message();
    Context ctx;
    const Result<ActionResult> answer = engine.handle(ctx, *request);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << answer.error().message();
      ASSERT_TRUE(std::holds_alternative<RulesStatus>(*answer));
      const auto& status = std::get<RulesStatus>(*answer);
      EXPECT_EQ(status.version, c.status.version);
      EXPECT_EQ(status.state, c.status.state);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().message(), c.error);
    }
    EXPECT_EQ(cleanableScan(engine).empty(), !c.keepsScan);
    EXPECT_EQ((*server)->requests(path).size(), c.action == "rules" ? 1u : 0u);
  }
}

TEST(RulesActionTest, ScanWhoseRefreshUpdatesForgetsTheLastScan) {
  DRAVIK_NEED_SIGNING_KEY();
  if (auto reason = HttpsServer::unavailableReason()) GTEST_SKIP() << *reason;
  auto server = HttpsServer::shared();
  ASSERT_TRUE(server) << server.error().message();
  test::TempDir bundled;
  test::writeSignedCatalog(bundled.path(), test::sampleCatalog(5));

  struct Case {
    std::string name;
    int64_t served;  // the version on the server
    int64_t current;
    bool keepsScan;
  };
  const std::vector<Case> cases = {
      {"newer catalogue", 6, 6, false},
      {"same version", 5, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    PlatformPaths paths(Platform::windows);
    paths.home = home.str();
    paths.state = home.str();
    const std::string path = (*server)->script(
        {.status = 200, .body = test::envelopeJson(test::sampleCatalog(c.served))});
    auto store =
        openCatalogStore(paths, bundled.str(), test::publicKeyBase64(), (*server)->url(path));
    ASSERT_TRUE(store) << store.error().message();
    Engine engine(paths, std::move(*store), nullptr, earlierScan());

    // The refresh comes first; the folder is refused after it, so no new scan
    // takes the old one's place.
    Context ctx;
    const Result<ActionResult> answer = engine.handle(ctx, ScanRequest{"relative/folder"});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message(), "choose an absolute folder path");
    EXPECT_EQ((*server)->requests(path).size(), 1u);
    EXPECT_EQ(engine.catalog().current.version, c.current);
    EXPECT_EQ(cleanableScan(engine).empty(), !c.keepsScan);
  }
}

}  // namespace
}  // namespace dravik
