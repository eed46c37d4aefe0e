#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <type_traits>
#include <variant>

#include "wire/json_document.h"

namespace dravik {
namespace {

TEST(DecodeRequest, MemberMatchingAndOverrides) {
  struct Case {
    std::string line;
    std::string action;
    std::string root;
    bool force;
  };
  const std::vector<Case> cases = {
      {R"({"ACTION":"rules"})", "rules", "", false},
      {R"({"Action":"a","action":"b"})", "b", "", false},
      {R"({"action":"a","ACTION":"b"})", "b", "", false},
      {R"({"action":"scan","root":"C:\\a","root":"C:\\b"})", "scan", "C:\\b", false},
      {R"({"action":"scan","root":"x","ROOT":null})", "scan", "x", false},
      {R"({"force":true,"force":null})", "", "", true},
      {R"({"scan_id":"x","unknown":[1,{"a":2}]})", "", "", false},
      {"null", "", "", false},
      {" \t{}\t ", "", "", false},
  };
  for (const Case& c : cases) {
    const auto request = decodeRequestLine(c.line);
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(request->action, c.action) << c.line;
    EXPECT_EQ(request->scan.root, c.root) << c.line;
    EXPECT_EQ(request->rules.force, c.force) << c.line;
  }
}

TEST(DecodeRequest, TheExactActionPicksTheRequestWithItsMembers) {
  struct Case {
    std::string line;
    size_t alternative;  // in DesktopRequest
  };
  constexpr size_t unknown = 5;
  const std::vector<Case> cases = {
      {R"({"action":"scan"})", 0},        {R"({"ACTION":"clean"})", 1},
      {R"({"action":"rules"})", 2},       {R"({"action":"suggest"})", 3},
      {R"({"action":"keep"})", 4},        {R"({"action":"Keep"})", unknown},
      {R"({"action":"Scan"})", unknown},  {R"({"action":"rules "})", unknown},
      {R"({"action":"probe"})", unknown}, {R"({"action":null,"root":"x"})", unknown},
      {R"({"root":"C:\\a"})", unknown},   {"null", unknown},
  };
  static_assert(
      std::is_same_v<std::variant_alternative_t<unknown, DesktopRequest>, UnknownRequest>);
  for (const Case& c : cases) {
    const auto request = decodeRequest(c.line);
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(request->index(), c.alternative) << c.line;
  }

  // Members of other actions are read, and then left behind.
  const auto scan = decodeRequest(R"({"root":"C:\\a","action":"scan","force":true,"ids":[]})");
  ASSERT_TRUE(scan);
  ASSERT_TRUE(std::holds_alternative<ScanRequest>(*scan));
  EXPECT_EQ(std::get<ScanRequest>(*scan).root, "C:\\a");
  const auto clean = decodeRequest(R"({"action":"clean","scanId":"s","ids":["a","b"],"id":"x"})");
  ASSERT_TRUE(clean);
  ASSERT_TRUE(std::holds_alternative<CleanRequest>(*clean));
  EXPECT_EQ(std::get<CleanRequest>(*clean).scanId, "s");
  EXPECT_EQ(std::get<CleanRequest>(*clean).ids, (std::vector<std::string>{"a", "b"}));
  const auto keep = decodeRequest(R"({"action":"keep","path":"C:\\a","keep":false,"ids":[]})");
  ASSERT_TRUE(keep);
  ASSERT_TRUE(std::holds_alternative<KeepRequest>(*keep));
  EXPECT_EQ(std::get<KeepRequest>(*keep), (KeepRequest{"C:\\a", false}));
  const auto rules = decodeRequest(R"({"action":"rules","Force":true,"root":"x"})");
  ASSERT_TRUE(rules);
  ASSERT_TRUE(std::holds_alternative<RulesRequest>(*rules));
  EXPECT_TRUE(std::get<RulesRequest>(*rules).force);
  const auto suggest = decodeRequest(
      R"({"action":"suggest","id":"i","app":"a","osVersion":"o","folder":"f","bytes":3})");
  ASSERT_TRUE(suggest);
  ASSERT_TRUE(std::holds_alternative<SuggestRequest>(*suggest));
  const SuggestRequest& suggestion = std::get<SuggestRequest>(*suggest);
  EXPECT_EQ(suggestion.id, "i");
  EXPECT_EQ(suggestion.app, "a");
  EXPECT_EQ(suggestion.osVersion, "o");
  EXPECT_EQ(suggestion.folder, "f");
  EXPECT_EQ(suggestion.bytes, 3);

  // A member of another action with the wrong type still refuses the line.
  EXPECT_FALSE(decodeRequest(R"({"action":"rules","root":5})"));
  EXPECT_FALSE(decodeRequest(R"({"action":"scan","bytes":"5"})"));
}

// One "progress" member, in any letter case, asks a scan or a clean for
// progress lines; any other action ignores it.
TEST(DecodeRequest, ProgressIsAskedForByScanAndClean) {
  struct Case {
    std::string line;
    bool decodes;
    bool scanProgress;
    bool cleanProgress;
  };
  const std::vector<Case> cases = {
      {R"({"action":"scan"})", true, false, false},
      {R"({"action":"scan","progress":true})", true, true, false},
      {R"({"action":"scan","PROGRESS":true})", true, true, false},
      {R"({"action":"scan","progress":true,"Progress":false})", true, false, false},
      {R"({"action":"scan","progress":true,"progress":null})", true, true, false},
      {R"({"action":"clean","progress":true})", true, false, true},
      {R"({"action":"clean","progress":false})", true, false, false},
      {R"({"action":"rules","progress":true})", true, false, false},
      {R"({"action":"scan","progress":"yes"})", false, false, false},
      {R"({"action":"scan","progress":1})", false, false, false},
  };
  for (const Case& c : cases) {
    const auto request = decodeRequest(c.line);
    ASSERT_EQ(request.has_value(), c.decodes) << c.line;
    if (!request) continue;
    const auto* scan = std::get_if<ScanRequest>(&*request);
    const auto* clean = std::get_if<CleanRequest>(&*request);
    EXPECT_EQ(scan != nullptr && scan->progress, c.scanProgress) << c.line;
    EXPECT_EQ(clean != nullptr && clean->progress, c.cleanProgress) << c.line;
  }
}

TEST(DecodeRequest, NullMakesListAndBytesAbsent) {
  auto request = decodeRequestLine(R"({"ids":["a","b"],"bytes":5,"IDS":null,"Bytes":null})");
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->clean.ids.has_value());
  EXPECT_FALSE(request->suggest.bytes.has_value());

  request = decodeRequestLine(R"({"ids":[],"bytes":-9223372036854775808})");
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->clean.ids.has_value());
  EXPECT_TRUE(request->clean.ids->empty());
  EXPECT_EQ(request->suggest.bytes, std::numeric_limits<int64_t>::min());
}

TEST(DecodeRequest, RefusesWhatIsNotOneObject) {
  const std::vector<std::string> lines = {
      "",
      "  ",
      "[]",
      "1",
      "\"scan\"",
      "{} {}",
      "{}x",
      "{\"a\":1,}",
      R"({"bytes":12.0})",
      R"({"bytes":-1e2})",
      R"({"bytes":9223372036854775808})",
      R"({"ids":[null]})",
      R"({"force":0})",
      R"({"root":[]})",
      R"({"action":"scan","exclude":"media"})",
      R"({"action":"scan","exclude":[1]})",
      std::string(JsonDocument::maxDepth + 1, '['),
  };
  for (const std::string& line : lines) EXPECT_FALSE(decodeRequest(line)) << line;
  EXPECT_FALSE(decodeRequest(std::string_view("{}\0", 3)));
}

TEST(EncodeResponse, EscapingAndNumbers) {
  const ActionResult receipt = SuggestionReceipt{"<a&b>\u2028\u2029\"\\\n\x01 \xff é"};
  EXPECT_EQ(encodeResponse(receipt),
            "{\"ok\":true,\"result\":{\"id\":"
            "\"\\u003ca\\u0026b\\u003e\\u2028\\u2029\\\"\\\\\\n\\u0001 \xEF\xBF\xBD é\"}}\n");
  const ActionResult status = RulesStatus{std::numeric_limits<int64_t>::max(), RulesState::updated};
  EXPECT_EQ(encodeResponse(status),
            "{\"ok\":true,\"result\":{\"version\":9223372036854775807,\"status\":"
            "\"updated\"}}\n");
  const ActionResult negative =
      RulesStatus{std::numeric_limits<int64_t>::min(), RulesState::skipped};
  EXPECT_EQ(encodeResponse(negative),
            "{\"ok\":true,\"result\":{\"version\":-9223372036854775808,\"status\":"
            "\"skipped\"}}\n");
  EXPECT_EQ(encodeResponse(ActionResult(RulesStatus{3, RulesState::current})),
            "{\"ok\":true,\"result\":{\"version\":3,\"status\":\"current\"}}\n");
}

TEST(EncodeResponse, ShapesOfEveryRecord) {
  EXPECT_EQ(encodeResponse(std::unexpected(Error("run a fresh scan before cleaning"))),
            "{\"ok\":false,\"error\":\"run a fresh scan before cleaning\"}\n");
  EXPECT_EQ(encodeResponse(ActionResult(CleanupResult{})),
            "{\"ok\":true,\"result\":{\"moved\":0,\"failed\":[]}}\n");
  EXPECT_EQ(encodeResponse(ActionResult(CleanupResult{2, {{"C:\\a", "why"}}})),
            "{\"ok\":true,\"result\":{\"moved\":2,\"failed\":[{\"path\":\"C:\\\\a\",\"error\":"
            "\"why\"}]}}\n");
  EXPECT_EQ(encodeResponse(ActionResult(SuggestionReceipt{"id-1"})),
            "{\"ok\":true,\"result\":{\"id\":\"id-1\"}}\n");

  ScanResult scan;
  scan.scanId = "0123";
  scan.root = Node{"Home",           "/h", Category::other,
                   9007199254740993, true, {Node{"a", "/h/a", Category::code, 1, false, {}}}};
  Item item{
      "npm", "npm", "n", Category::packages, Safety::safe, ItemKind::cache, 3, {{"x", "/h/x", 3}},
      true,  {}};
  scan.items.push_back(item);
  scan.totalBytes = 10;
  scan.freeBytes = 4;
  scan.scannedBytes = 9007199254740993;
  scan.skipped = 2;
  scan.rulesVersion = 7;
  EXPECT_EQ(
      encodeResponse(ActionResult(scan)),
      "{\"ok\":true,\"result\":{\"scanId\":\"0123\",\"root\":{\"name\":\"Home\",\"path\":\"/h\","
      "\"category\":\"other\",\"bytes\":9007199254740993,\"known\":true,\"children\":[{\"name\":"
      "\"a\",\"path\":\"/h/a\",\"category\":\"code\",\"bytes\":1,\"known\":false,\"children\":[]}"
      "]},\"items\":[{\"id\":\"npm\",\"title\":\"npm\",\"note\":\"n\",\"category\":\"packages\","
      "\"safety\":\"safe\",\"kind\":\"cache\",\"bytes\":3,\"entries\":[{\"name\":\"x\",\"path\":"
      "\"/h/x\",\"bytes\":3}],\"cleanable\":true}],\"totalBytes\":10,\"freeBytes\":4,"
      "\"scannedBytes\":9007199254740993,\"skipped\":2,\"rulesVersion\":7}}\n");
  EXPECT_NE(encodeResponse(ActionResult(ScanResult{})).find("\"items\":[]"), std::string::npos);
}

// Every member a scan answer can carry, each in its place: what a front end
// written against these lines reads, byte for byte.
TEST(EncodeResponse, EveryMemberOfAScanInItsPlace) {
  using namespace std::chrono;
  ScanResult scan;
  scan.scanId = "5ca9";
  scan.root = Node{"Home", "/h",  Category::other,
                   30,     false, {Node{"code", "/h/code", Category::code, 20, true, {}}}};
  Item project{"project-1",
               "app",
               "Node.js",
               Category::code,
               Safety::review,
               ItemKind::project,
               20,
               {{"node_modules", "/h/code/node_modules", 20, 8}},
               false,
               sys_days(2023y / 12 / 31) + 1s};
  project.sharedBytes = 8;
  project.lockedBy = LockedBy{LockReason::pathTooLong, "/h/code/node_modules"};
  scan.items = {project};
  scan.totalBytes = 100;
  scan.freeBytes = 50;
  scan.scannedBytes = 30;
  scan.skipped = 1;
  scan.rulesVersion = 4;
  scan.sharedBetween = {{{"/h/code/node_modules", "/h/x"}, 3}};
  EXPECT_EQ(
      encodeResponse(ActionResult(scan)),
      R"({"ok":true,"result":{"scanId":"5ca9","root":{"name":"Home","path":"/h",)"
      R"("category":"other","bytes":30,"known":false,"children":[{"name":"code",)"
      R"("path":"/h/code","category":"code","bytes":20,"known":true,"children":[]}]},)"
      R"("items":[{"id":"project-1","title":"app","note":"Node.js","category":"code",)"
      R"("safety":"review","kind":"project","bytes":20,"entries":[{"name":"node_modules",)"
      R"("path":"/h/code/node_modules","bytes":20,"sharedBytes":8}],"cleanable":false,)"
      R"("modified":"2023-12-31T00:00:01Z","sharedBytes":8,"lockedBy":{"reason":"pathTooLong",)"
      R"("path":"/h/code/node_modules"}}],"totalBytes":100,"freeBytes":50,"scannedBytes":30,)"
      R"("skipped":1,"rulesVersion":4,"sharedBetween":[{"paths":["/h/code/node_modules","/h/x"],)"
      R"("bytes":3}]}})"
      "\n");
  // A failure without words says only that it failed.
  EXPECT_EQ(encodeResponse(std::unexpected(Error(""))), "{\"ok\":false}\n");
  EXPECT_EQ(encodeResponse(ActionResult()), "{\"ok\":true}\n");
}

// A progress line holds one member, "progress", and never "ok", which is how
// a reader tells it from a response.
TEST(EncodeProgress, ScanAndCleanLines) {
  EXPECT_EQ(encodeProgress(ScanProgress{12, 3400, 9007199254740993, "/h/<a&b>/\u00e9"}),
            "{\"progress\":{\"folders\":12,\"files\":3400,\"bytes\":9007199254740993,"
            "\"path\":\"/h/\\u003ca\\u0026b\\u003e/\u00e9\"}}\n");
  EXPECT_EQ(encodeProgress(ScanProgress{}),
            "{\"progress\":{\"folders\":0,\"files\":0,\"bytes\":0,\"path\":\"\"}}\n");
  EXPECT_EQ(encodeProgress(CleanProgress{1, 3, "C:\\Users\\a\\node_modules"}),
            "{\"progress\":{\"done\":1,\"of\":3,\"path\":"
            "\"C:\\\\Users\\\\a\\\\node_modules\"}}\n");
}

// A project's idle time comes last, in UTC; an item without one is written as before.
TEST(EncodeResponse, ModifiedFollowsTheOtherMembersOnlyWhenKnown) {
  using namespace std::chrono;
  ScanResult scan;
  Item rule{
      "npm", "npm", "n", Category::packages, Safety::safe, ItemKind::cache, 3, {{"x", "/h/x", 3}},
      true,  {}};
  Item project = rule;
  project.kind = ItemKind::project;
  project.modified = sys_days(2024y / 2 / 29) + 23h + 5min + 7s + 120ms;
  scan.items = {rule, project};
  const std::string line = encodeResponse(ActionResult(scan));
  const std::string ruleText =
      R"({"id":"npm","title":"npm","note":"n","category":"packages","safety":"safe",)"
      R"("kind":"cache","bytes":3,"entries":[{"name":"x","path":"/h/x","bytes":3}],)"
      R"("cleanable":true})";
  const std::string projectText =
      R"({"id":"npm","title":"npm","note":"n","category":"packages","safety":"safe",)"
      R"("kind":"project","bytes":3,"entries":[{"name":"x","path":"/h/x","bytes":3}],)"
      R"("cleanable":true,"modified":"2024-02-29T23:05:07.12Z"})";
  EXPECT_NE(line.find(R"("items":[)" + ruleText + "," + projectText + "]"), std::string::npos)
      << line;
}

// Shared bytes are written after everything else, and only when there are some.
TEST(EncodeResponse, SharedBytesComeLastOnlyWhenAboveZero) {
  using namespace std::chrono;
  Item item{"pnpm", "p", "n",   Category::packages,     Safety::review, ItemKind::project,
            9,      {},  false, sys_days(2024y / 1 / 2)};
  struct Row {
    int64_t shared;
    std::string tail;
  };
  for (const Row& row : std::vector<Row>{
           {0, R"("modified":"2024-01-02T00:00:00Z"})"},
           {4, R"("modified":"2024-01-02T00:00:00Z","sharedBytes":4})"},
       }) {
    item.sharedBytes = row.shared;
    ScanResult scan;
    scan.items = {item};
    const std::string line = encodeResponse(ActionResult(scan));
    EXPECT_NE(line.find(R"("cleanable":false,)" + row.tail + "]"), std::string::npos) << line;
  }
}

// A location's shared bytes, and the files shared only between locations, are
// written only when there are some, so an older reader sees the same bytes.
TEST(EncodeResponse, WhatOnlySeveralMovesFreeIsWrittenWhenThereIsAny) {
  ScanResult scan;
  scan.items = {Item{"a",
                     "a",
                     "",
                     Category::packages,
                     Safety::safe,
                     ItemKind::cache,
                     9,
                     {{"x", "/h/x", 9}},
                     true,
                     std::nullopt}};
  std::string line = encodeResponse(ActionResult(scan));
  EXPECT_NE(line.find(R"("entries":[{"name":"x","path":"/h/x","bytes":9}])"), std::string::npos)
      << line;
  EXPECT_EQ(line.find("sharedBetween"), std::string::npos) << line;

  scan.items[0].entries[0].sharedBytes = 6;
  scan.sharedBetween = {{{"/h/x", "/h/y"}, 6}, {{"/h/x", "/h/y", "/h/z"}, 2}};
  line = encodeResponse(ActionResult(scan));
  EXPECT_NE(line.find(R"("entries":[{"name":"x","path":"/h/x","bytes":9,"sharedBytes":6}])"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(R"("rulesVersion":0,"sharedBetween":[{"paths":["/h/x","/h/y"],"bytes":6},)"
                      R"({"paths":["/h/x","/h/y","/h/z"],"bytes":2}]}})"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace dravik
