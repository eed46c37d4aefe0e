// The suggestion exchange against the local HTTPS server, natively and under Wine.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "paths/user_paths.h"
#include "suggest/send.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using test::HttpsServer;
using test::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr const char* goodId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* notConfirmed = "the server did not confirm the request";
constexpr const char* sendFailed = "send cleanup support request: ";

#ifdef _WIN32
constexpr const char* nativePlatformName = "windows";
constexpr const char* folderBelowHome = "\\AppData\\Roaming\\..\\Local\\Tool";
#else
constexpr const char* nativePlatformName = "linux";
constexpr const char* folderBelowHome = "/.config/../.local/share/Tool";
#endif
#ifdef _WIN32
constexpr const char* sentFolder = "~/AppData/Local/Tool";
#else
constexpr const char* sentFolder = "~/.local/share/Tool";
#endif

// Far above any healthy exchange with the local server.
constexpr std::chrono::milliseconds relaxed = 20s;

std::string receipt(const std::string& id) {
  return "{\"id\":\"" + id + "\"}";
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class SendSuggestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = HttpsServer::unavailableReason()) GTEST_SKIP() << *reason;
    auto shared = HttpsServer::shared();
    ASSERT_TRUE(shared) << shared.error().message();
    server_ = *shared;
    folders_.home = home_.str();
  }

  SuggestRequest request() const {
    SuggestRequest r;
    r.id = goodId;
    r.app = "  Tool <beta> & co\t";
    r.osVersion = "Build 22631";
    r.folder = home_.str() + folderBelowHome;
    r.bytes = 4096;
    return r;
  }

  // The body that request() must arrive as.
  std::string expectedBody() const {
    return std::string("{\"id\":\"") + goodId +
           "\",\"app\":\"Tool \\u003cbeta\\u003e \\u0026 co\",\"platform\":\"" +
           nativePlatformName + "\",\"osVersion\":\"Build 22631\",\"folder\":\"" + sentFolder +
           "\",\"bytes\":4096}";
  }

  Result<SuggestionReceipt> send(const std::string& path,
                                 std::chrono::milliseconds timeLimit = relaxed) {
    return sendSuggestion(ctx_, request(), folders_, {server_->url(path), timeLimit});
  }

  HttpsServer* server_ = nullptr;
  test::TempDir home_;
  PlatformPaths folders_{nativePlatform()};
  Context ctx_;
};

TEST_F(SendSuggestionTest, ConfirmedSuggestionArrivesExactlyAsWritten) {
  struct Case {
    int status;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {201, receipt(goodId)},
      {200, std::string("{\"note\":\"stored\",\"ID\":\"") + goodId + "\"}"},
      // A receipt padded to exactly the reply limit.
      {200, receipt(goodId) + std::string(4096 - receipt(goodId).size(), ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 60));
    const std::string path = server_->script({.status = c.status, .body = c.reply});
    auto sent = send(path);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->id, goodId);

    const auto arrived = server_->requests(path);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].method, "POST");
    EXPECT_EQ(arrived[0].body, expectedBody());
    const std::vector<std::pair<std::string, std::string>> onlyContentType = {
        {"content-type", "application/json"}};
    EXPECT_EQ(test::ownHeaders(arrived[0]), onlyContentType);
  }
}

TEST_F(SendSuggestionTest, RepliesThatAreNotThisReceiptFail) {
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"200 with another id",
       {.status = 200, .body = receipt("7c9e6679-7425-40de-944b-e07fc1f90ae8")},
       notConfirmed},
      {"the id in upper case", {.status = 201, .body = receipt(upper(goodId))}, notConfirmed},
      {"empty body", {.status = 200}, notConfirmed},
      {"an array", {.status = 200, .body = "[" + receipt(goodId) + "]"}, notConfirmed},
      {"null", {.status = 201, .body = "null"}, notConfirmed},
      {"id null", {.status = 201, .body = "{\"id\":null}"}, notConfirmed},
      {"id a number", {.status = 201, .body = "{\"id\":7}"}, notConfirmed},
      {"text after the receipt", {.status = 201, .body = receipt(goodId) + "x"}, notConfirmed},
      {"4,097 bytes", {.status = 200, .bodySize = 4097}, "response exceeds its size limit"},
      {"an endless body", {.status = 201, .endless = true}, "response exceeds its size limit"},
      {"302",
       {.status = 302, .headers = {{"Location", "/elsewhere"}}, .body = receipt(goodId)},
       "the request was not accepted (HTTP 302)"},
      {"500", {.status = 500, .body = receipt(goodId)}, "the request was not accepted (HTTP 500)"},
      {"204", {.status = 204}, "the request was not accepted (HTTP 204)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = server_->script(c.answer);
    auto sent = send(path);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), c.error);
    EXPECT_EQ(server_->requests(path).size(), 1u);
  }
}

TEST_F(SendSuggestionTest, RedirectIsTheAnswerAndItsTargetSeesNothing) {
  const std::string target = server_->script({.status = 201, .body = receipt(goodId)});
  for (const int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string path =
        server_->script({.status = status, .headers = {{"Location", server_->url(target)}}});
    auto sent = send(path);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(),
              "the request was not accepted (HTTP " + std::to_string(status) + ")");
  }
  EXPECT_TRUE(server_->requests(target).empty());
}

TEST_F(SendSuggestionTest, NoAnswerFailsNamingTheCause) {
  const std::string path = server_->script({.silent = true});
  auto late = send(path, 300ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), std::string(sendFailed) + "request timed out");

  auto closed = sendSuggestion(ctx_, request(), folders_,
                               {"https://127.0.0.1:9/api/app-suggestions", relaxed});
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message().starts_with(sendFailed)) << closed.error().message();
}

TEST_F(SendSuggestionTest, InterruptEndsTheExchange) {
  const std::string path = server_->script({.silent = true});
  std::thread interrupter([&] {
    std::this_thread::sleep_for(200ms);
    ctx_.cancel();
  });
  // The time limit is far away: only the interrupt can end this early.
  auto sent = send(path);
  interrupter.join();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), std::string(sendFailed) + "context canceled");
  EXPECT_TRUE(sent.error().is(ErrorKind::canceled));
}

TEST_F(SendSuggestionTest, NothingIsSentWhenValidationFails) {
  struct Case {
    std::string name;
    std::function<void(SuggestRequest&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"bad id", [](SuggestRequest& r) { r.id = "not-a-uuid"; },
       "enter an app name before sending the request"},
      {"folder outside home", [](SuggestRequest& r) { r.folder = r.folder + "/../../../.."; },
       "the folder cannot be attached; you can send the app name by itself"},
      {"negative size", [](SuggestRequest& r) { r.bytes = -1; },
       "the folder cannot be attached; you can send the app name by itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = server_->script({.status = 201, .body = receipt(goodId)});
    SuggestRequest r = request();
    c.change(r);
    auto sent = sendSuggestion(ctx_, r, folders_, {server_->url(path), relaxed});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), c.error);
    EXPECT_TRUE(server_->requests(path).empty());
  }
}

}  // namespace
}  // namespace dravik
