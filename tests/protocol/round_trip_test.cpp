// Every record through both ends of the protocol: what the engine writes a
// front end reads back whole, and what a front end asks the engine reads as
// asked. Each record has every member set, so a member that one end drops or
// misnames shows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "base/rfc3339.h"
#include "domain/record_names.h"
#include "protocol/front_end.h"
#include "protocol/protocol.h"

namespace dravik {
namespace {

using namespace std::chrono;

// Text that JSON escapes, text kept from embedded HTML, and text beyond ASCII.
const std::string awkward = "C:\\Users\\\"Ann\" <a&b>\u2028\u00e9\u4e2d\U0001F600\t";

ScanResult fullScan() {
  ScanResult scan;
  scan.scanId = "0123456789abcdef0123456789abcdef";
  scan.root = Node{"Home",
                   "/h",
                   Category::other,
                   std::numeric_limits<int64_t>::max(),
                   true,
                   {Node{awkward, "/h/" + awkward, Category::media, 7, false, {}},
                    Node{"code",
                         "/h/code",
                         Category::code,
                         9,
                         true,
                         {Node{"app", "/h/code/app", Category::sdks, 9, true, {}}}}}};
  Item project{"project-3fa9",
               awkward,
               "Node.js \u00b7 idle",
               Category::code,
               Safety::safe,
               ItemKind::project,
               9,
               {{"node_modules", "/h/code/app/node_modules", 6, 2}, {".next", "/h/.next", 3, 1}},
               true,
               TimePoint(duration_cast<TimePoint::duration>(
                   (sys_days(2031y / 12 / 31) + 23h + 2min + 3s + 456789ns).time_since_epoch()))};
  project.sharedBytes = 3;
  project.lockedBy = LockedBy{LockReason::pathTooLong, "/h/code/app/node_modules"};
  Item rule{"npm-cache",    "npm",           "", Category::packages,
            Safety::review, ItemKind::cache, -1, {{"_cacache", "/h/.npm", -1, 0}},
            false,          std::nullopt};
  rule.lockedBy = LockedBy{LockReason::windowsName, "/h/.npm"};
  scan.items = {project, rule};
  scan.totalBytes = 1;
  scan.freeBytes = 2;
  scan.scannedBytes = 3;
  scan.skipped = 4;
  scan.rulesVersion = 5;
  scan.sharedBetween = {{{"/h/code/app/node_modules", "/h/.npm"}, 8}, {{awkward}, 1}};
  // What the disk holds, beside every size.
  scan.root.diskBytes = std::numeric_limits<int64_t>::max() - 1;
  scan.root.children[1].children[0].diskBytes = 4096;
  scan.items[0].diskBytes = 12288;
  scan.items[0].sharedDiskBytes = 4096;
  scan.items[0].entries[0].diskBytes = 8192;
  scan.items[0].entries[0].sharedDiskBytes = 4096;
  scan.items[1].entries[0].diskBytes = -1;
  scan.sharedBetween[0].diskBytes = 4096;
  scan.scannedDiskBytes = 6;
  scan.links = 7;
  scan.excluded = 8;
  // Every reason an item can be locked by.
  for (const NamedValue<LockReason>& reason : lockReasonNames) {
    Item locked = rule;
    locked.id = "locked-" + std::string(reason.name);
    locked.lockedBy = LockedBy{reason.value, "/h/" + std::string(reason.name)};
    scan.items.push_back(std::move(locked));
  }
  return scan;
}

TEST(RoundTrip, WhatTheEngineWritesAFrontEndReadsBack) {
  struct Row {
    std::string name;
    ActionResult record;
    // Reads the response back and compares it with `record`.
    std::function<void(const Response&, const ActionResult&)> check;
  };
  const auto same = [](auto read) {
    return [read](const Response& response, const ActionResult& written) {
      const auto back = read(response);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(ActionResult(*back), written);
    };
  };
  ScanResult bare;
  bare.scanId = "5ca9";
  const std::vector<Row> rows = {
      {"scan with every member", fullScan(), same(scanResultOf)},
      {"scan of an empty folder", bare, same(scanResultOf)},
      {"clean", CleanupResult{2, {{"/h/a", "the folder or file changed"}, {awkward, awkward}}},
       same(cleanupResultOf)},
      {"clean that moved nothing", CleanupResult{}, same(cleanupResultOf)},
      {"catalogue check", RulesStatus{std::numeric_limits<int64_t>::min(), RulesState::updated},
       same(rulesStatusOf)},
      {"catalogue check not due", RulesStatus{4, RulesState::skipped}, same(rulesStatusOf)},
      {"current catalogue", RulesStatus{4, RulesState::current}, same(rulesStatusOf)},
      {"suggestion", SuggestionReceipt{"0b6e2a48-3c1f-4b7e-9d2a-5f8c1e7a9b30"},
       same(suggestionReceiptOf)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = encodeResponse(row.record);
    ASSERT_TRUE(line.ends_with('\n'));
    const auto read = readEngineLine(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(read) << read.error().message();
    const auto* response = std::get_if<Response>(&*read);
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(response->ok);
    EXPECT_EQ(response->line + "\n", line);
    row.check(*response, row.record);
  }

  const auto failed = readEngineLine(R"({"ok":false,"error":"run a fresh scan before cleaning"})");
  ASSERT_TRUE(failed);
  ASSERT_TRUE(std::holds_alternative<Response>(*failed));
  const std::string line = encodeResponse(std::unexpected(Error(awkward)));
  const auto refused = readEngineLine(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(refused) << refused.error().message();
  ASSERT_TRUE(std::holds_alternative<Response>(*refused));
  EXPECT_FALSE(std::get<Response>(*refused).ok);
  EXPECT_EQ(std::get<Response>(*refused).error, awkward);
}

TEST(RoundTrip, ProgressLinesReadBackAsWritten) {
  const std::vector<std::variant<ScanProgress, CleanProgress>> steps = {
      ScanProgress{1, 2, std::numeric_limits<int64_t>::max(), awkward},
      ScanProgress{3, 4, 5, "/h", 6, std::numeric_limits<int64_t>::max()},
      ScanProgress{},
      CleanProgress{0, 3, awkward},
      CleanProgress{2, 3, ""},
  };
  for (const auto& step : steps) {
    std::visit(
        [](const auto& written) {
          using Progress = std::decay_t<decltype(written)>;
          const std::string line = encodeProgress(written);
          const auto read = readEngineLine(line);
          ASSERT_TRUE(read) << line << ": " << read.error().message();
          ASSERT_TRUE(std::holds_alternative<Progress>(*read)) << line;
          EXPECT_EQ(std::get<Progress>(*read), written) << line;
        },
        step);
  }
}

TEST(RoundTrip, WhatAFrontEndAsksTheEngineReadsAsAsked) {
  const std::vector<DesktopRequest> requests = {
      ScanRequest{awkward, true},
      ScanRequest{"", false},
      ScanRequest{"/h", false, {"media", awkward}},
      CleanRequest{"0123", std::vector<std::string>{"npm-cache", awkward}, true},
      CleanRequest{"0123", std::vector<std::string>{}, false},
      CleanRequest{"", std::nullopt, true},
      RulesRequest{true},
      RulesRequest{false},
      SuggestRequest{"0b6e2a48-3c1f-4b7e-9d2a-5f8c1e7a9b30", awkward, "11", "C:\\Foo",
                     std::numeric_limits<int64_t>::min()},
      SuggestRequest{"i", "a", "", "", std::nullopt},
      SuggestRequest{"i", "a", "", "", 0},
      UnknownRequest{},
  };
  for (const DesktopRequest& request : requests) {
    const std::string line = encodeRequest(request);
    ASSERT_TRUE(line.ends_with('\n')) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const auto read = decodeRequest(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read) << line << ": " << read.error().message();
    EXPECT_EQ(*read, request) << line;
  }
  // What this client sends, as the engine's own tests read it.
  EXPECT_EQ(encodeRequest(ScanRequest{"/h", true}),
            R"({"action":"scan","root":"/h","progress":true})"
            "\n");
  EXPECT_EQ(encodeRequest(ScanRequest{"", true}), R"({"action":"scan","progress":true})"
                                                  "\n");
  EXPECT_EQ(encodeRequest(ScanRequest{"/h", false, {"media", "/h/Videos"}}),
            R"({"action":"scan","root":"/h","exclude":["media","/h/Videos"]})"
            "\n");
  EXPECT_EQ(encodeRequest(CleanRequest{"s", std::vector<std::string>{"a", "b"}, true}),
            R"({"action":"clean","scanId":"s","ids":["a","b"],"progress":true})"
            "\n");
}

}  // namespace
}  // namespace dravik
