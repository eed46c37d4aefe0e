// A front end reads what the engine's own encoder writes.
#include "protocol/front_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace dravik {
namespace {

using namespace std::chrono;

Response responseOf(const std::string& line) {
  auto read = readEngineLine(line);
  EXPECT_TRUE(read) << line;
  if (!read || !std::holds_alternative<Response>(*read)) {
    ADD_FAILURE() << "not a response: " << line;
    return {};
  }
  return std::get<Response>(std::move(*read));
}

TEST(FrontEnd, ScanResultAsTheEngineWritesIt) {
  ScanResult scan;
  scan.scanId = "0123456789abcdef0123456789abcdef";
  scan.root = Node{"Home",
                   "/h",
                   Category::other,
                   9007199254740993,
                   false,
                   {Node{"code",
                         "/h/code",
                         Category::code,
                         7,
                         true,
                         {Node{"app", "/h/code/app", Category::code, 7, true, {}}}}}};
  Item project{"project-1",
               "app <1>",
               "Node.js \u00b7 Claude",
               Category::code,
               Safety::review,
               ItemKind::project,
               7,
               {{"node_modules", "/h/code/app/node_modules", 7}},
               true,
               sys_days(2024y / 2 / 29) + 23h};
  Item rule{"npm",        "npm cache",     "note", Category::packages,
            Safety::safe, ItemKind::cache, 3,      {{"a", "/h/a", 1}, {"b", "/h/b", 2}},
            false,        std::nullopt};
  project.sharedBytes = 5;
  project.entries[0].sharedBytes = 5;
  scan.items = {project, rule};
  scan.sharedBetween = {{{"/h/code/app/node_modules", "/h/a"}, 4}};
  scan.totalBytes = 100;
  scan.freeBytes = 40;
  scan.scannedBytes = 9007199254740993;
  scan.skipped = 2;
  scan.rulesVersion = 7;
  const std::string line = encodeResponse(ActionResult(scan));

  const Response response = responseOf(line.substr(0, line.size() - 1));
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(response.line + "\n", line);
  const auto read = scanResultOf(response);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->scanId, scan.scanId);
  EXPECT_EQ(read->root.bytes, 9007199254740993);
  ASSERT_EQ(read->root.children.size(), 1u);
  ASSERT_EQ(read->root.children[0].children.size(), 1u);
  EXPECT_EQ(read->root.children[0].children[0].path, "/h/code/app");
  EXPECT_EQ(read->root.children[0].category, Category::code);
  EXPECT_TRUE(read->root.children[0].known);
  ASSERT_EQ(read->items.size(), 2u);
  const Item& first = read->items[0];
  EXPECT_EQ(first.title, "app <1>");
  EXPECT_EQ(first.note, "Node.js \u00b7 Claude");
  EXPECT_EQ(first.kind, ItemKind::project);
  EXPECT_EQ(first.safety, Safety::review);
  EXPECT_EQ(first.modified, project.modified);
  EXPECT_TRUE(first.cleanable);
  const Item& second = read->items[1];
  EXPECT_EQ(second.safety, Safety::safe);
  EXPECT_EQ(second.category, Category::packages);
  EXPECT_FALSE(second.cleanable);
  EXPECT_FALSE(second.modified);
  ASSERT_EQ(second.entries.size(), 2u);
  EXPECT_EQ(second.entries[1].path, "/h/b");
  EXPECT_EQ(second.entries[1].bytes, 2);
  EXPECT_EQ(read->totalBytes, 100);
  EXPECT_EQ(read->freeBytes, 40);
  EXPECT_EQ(read->skipped, 2);
  // What a move cannot free, and what only moving several frees.
  EXPECT_EQ(first.sharedBytes, 5);
  EXPECT_EQ(first.entries[0].sharedBytes, 5);
  EXPECT_EQ(second.sharedBytes, 0);
  EXPECT_EQ(second.entries[1].sharedBytes, 0);
  ASSERT_EQ(read->sharedBetween.size(), 1u);
  EXPECT_EQ(read->sharedBetween[0].paths,
            (std::vector<std::string>{"/h/code/app/node_modules", "/h/a"}));
  EXPECT_EQ(read->sharedBetween[0].bytes, 4);
}

// Why an item is locked travels with it; a reason this reader does not know
// yet reads as none, so the item is still shown locked.
TEST(FrontEnd, ALockedItemKeepsItsReason) {
  ScanResult scan;
  scan.scanId = "0123456789abcdef0123456789abcdef";
  Item locked;
  locked.id = "project-2";
  locked.lockedBy = LockedBy{LockReason::windowsName, "C:\\code\\app.\\node_modules"};
  Item tooLong;
  tooLong.id = "project-3";
  tooLong.lockedBy = LockedBy{LockReason::pathTooLong, "C:\\deep"};
  scan.items = {locked, tooLong, Item{}};
  const std::string line = encodeResponse(ActionResult(scan));
  EXPECT_NE(
      line.find(R"("lockedBy":{"reason":"windowsName","path":"C:\\code\\app.\\node_modules"})"),
      std::string::npos)
      << line;

  const auto read = scanResultOf(responseOf(line.substr(0, line.size() - 1)));
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->items.size(), 3u);
  ASSERT_TRUE(read->items[0].lockedBy);
  EXPECT_EQ(read->items[0].lockedBy->reason, LockReason::windowsName);
  EXPECT_EQ(read->items[0].lockedBy->path, "C:\\code\\app.\\node_modules");
  ASSERT_TRUE(read->items[1].lockedBy);
  EXPECT_EQ(read->items[1].lockedBy->reason, LockReason::pathTooLong);
  EXPECT_FALSE(read->items[2].lockedBy);

  std::string later = line.substr(0, line.size() - 1);
  later.replace(later.find("windowsName"), 11, "someDayMore");
  const auto newer = scanResultOf(responseOf(later));
  ASSERT_TRUE(newer) << newer.error().message();
  EXPECT_FALSE(newer->items[0].lockedBy);
}

TEST(FrontEnd, CleanResultsFailuresAndProgress) {
  const std::string cleaned =
      encodeResponse(ActionResult(CleanupResult{1, {{"/h/x", "the folder or file changed"}}}));
  const auto result = cleanupResultOf(responseOf(cleaned.substr(0, cleaned.size() - 1)));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->moved, 1);
  ASSERT_EQ(result->failed.size(), 1u);
  EXPECT_EQ(result->failed[0].path, "/h/x");
  EXPECT_EQ(result->failed[0].error, "the folder or file changed");

  const Response refused = responseOf(R"({"ok":false,"error":"run a fresh scan before cleaning"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "run a fresh scan before cleaning");
  EXPECT_FALSE(scanResultOf(refused));

  const auto scanStep = readEngineLine(encodeProgress(ScanProgress{1, 2, 3, "/h/\u00e9"}));
  ASSERT_TRUE(scanStep);
  ASSERT_TRUE(std::holds_alternative<ScanProgress>(*scanStep));
  EXPECT_EQ(std::get<ScanProgress>(*scanStep), (ScanProgress{1, 2, 3, "/h/\u00e9"}));
  const auto cleanStep = readEngineLine(encodeProgress(CleanProgress{0, 2, "/h/x"}));
  ASSERT_TRUE(cleanStep);
  ASSERT_TRUE(std::holds_alternative<CleanProgress>(*cleanStep));
  EXPECT_EQ(std::get<CleanProgress>(*cleanStep).of, 2);
  EXPECT_EQ(std::get<CleanProgress>(*cleanStep).path, "/h/x");
}

TEST(FrontEnd, LinesThatAreNeitherAreRefused) {
  const std::vector<std::string> lines = {
      "not json",
      "[]",
      "{}",
      R"({"other":1})",
      R"({"ok":"yes"})",
      R"({"progress":{"folders":"many"}})",
  };
  for (const std::string& line : lines) EXPECT_FALSE(readEngineLine(line)) << line;
  // A response without its result cannot become one.
  EXPECT_FALSE(scanResultOf(responseOf(R"({"ok":true})")));
  EXPECT_FALSE(scanResultOf(responseOf(R"({"ok":true,"result":{"root":{}}})")));
  EXPECT_FALSE(cleanupResultOf(responseOf(R"({"ok":true,"result":[]})")));
}

// A member that cannot be read is named, however deep it lies, so that a
// mismatch between an engine and its front end says where it is.
TEST(FrontEnd, WhatCannotBeReadIsNamed) {
  struct Row {
    std::string line;
    std::string message;
  };
  const std::vector<Row> rows = {
      {R"({"ok":true,"result":{"scanId":"s","items":[{},{"entries":[{"bytes":"9"}]}]}})",
       "the engine's scan is not understood: items[1].entries[0].bytes: json: cannot read "
       "string as integer"},
      {R"({"ok":true,"result":{"scanId":"s","root":{"children":[{"children":[{"known":1}]}]}}})",
       "the engine's scan is not understood: root.children[0].children[0].known: json: cannot "
       "read number as true or false"},
      {R"({"ok":true,"result":{"scanId":"s","items":[{"lockedBy":{"path":[]}}]}})",
       "the engine's scan is not understood: items[0].lockedBy.path: json: cannot read array as "
       "text"},
      {R"({"ok":true,"result":{"scanId":"s","sharedBetween":[{"paths":["a",null]}]}})",
       "the engine's scan is not understood: sharedBetween[0].paths[1]: json: cannot read null "
       "as a value"},
      {R"({"ok":true,"result":{"moved":1,"failed":[{"path":"p","error":false}]}})",
       "the engine's clean is not understood: failed[0].error: json: cannot read boolean as "
       "text"},
  };
  for (const Row& row : rows) {
    const Response response = responseOf(row.line);
    // The failure of reading the response as the record it holds.
    const auto failure = [&](const auto& read) -> std::string {
      return read ? std::string("read") : read.error().message();
    };
    const bool clean = row.line.find("moved") != std::string::npos;
    EXPECT_EQ(clean ? failure(cleanupResultOf(response)) : failure(scanResultOf(response)),
              row.message)
        << row.line;
  }
  const auto progress = readEngineLine(R"({"progress":{"done":1,"of":"2"}})");
  ASSERT_FALSE(progress);
  EXPECT_EQ(progress.error().message(),
            "the engine's progress is not understood: of: json: cannot read string as integer");
  const auto answer = readEngineLine(R"({"ok":true,"error":7})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(),
            "the engine's answer is not understood: error: json: cannot read number as text");
}

}  // namespace
}  // namespace dravik
