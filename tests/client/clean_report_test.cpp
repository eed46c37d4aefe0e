#include "client/clean_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/lexical_path.h"

namespace dravik::client {
namespace {

constexpr int64_t kib = 1024;
constexpr int64_t gib = int64_t{1} << 30;

std::string under(std::string_view relative) {
  return paths::join(paths::fromSlash("/home/ann"), paths::fromSlash(relative));
}

Item located(std::string title, std::vector<std::pair<std::string, int64_t>> locations) {
  Item made;
  made.id = title;
  made.title = std::move(title);
  made.cleanable = true;
  for (const auto& [path, bytes] : locations) {
    made.entries.push_back({"", under(path), bytes});
    made.bytes += bytes;
  }
  return made;
}

// A project of two locations, two caches, and two items that share one location.
ScanResult scanOfFive() {
  ScanResult scan;
  scan.root = Node{"Home", under(""), Category::other, 64 * kib, false, {}};
  scan.scannedBytes = scan.root.bytes;
  scan.items = {
      located("web", {{"code/web/node_modules", 3 * kib}, {"code/web/.next", 1 * kib}}),
      located("npm cache", {{".npm/_cacache", 2 * kib}}),
      located("pip cache", {{".cache/pip", 4 * kib}}),
      located("tool A", {{".cache/tool", 8 * kib}}),
      located("tool B", {{".cache/tool", 8 * kib}}),
  };
  return scan;
}

std::string at(std::string_view relative) {
  return paths::fromSlash(relative);
}

// What moved and what did not is told in items, never in locations, and a
// location that failed is named under each item that holds it.
TEST(ClientCleanReport, WhatMovedAndWhatDidNotInItems) {
  const ScanResult scan = scanOfFive();
  const TrashWords trash{"the Trash", "how to empty", "what restores"};
  const SpaceNow space{40 * gib, 100 * gib};
  const std::string free = "Free space now: 40.0 GiB of 100.0 GiB\n";
  const std::string returns =
      "The space returns once the Trash is emptied (how to empty); until then, what restores "
      "puts items back.\n";
  struct Row {
    std::string name;
    std::vector<size_t> chosen;
    CleanupResult cleaned;
    std::optional<SpaceNow> space;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"all moved",
       {0, 1},
       {3, {}},
       space,
       "Moved 2 items (6.0 KiB) to the Trash.\n" + free + returns},
      {"the free space unknown",
       {1},
       {1, {}},
       std::nullopt,
       "Moved 1 item (2.0 KiB) to the Trash.\n" + returns},
      {"one location of two failed",
       {0, 1},
       {2, {{under("code/web/.next"), "busy"}}},
       space,
       "Moved 1 item and part of 1 more (5.0 KiB) to the Trash.\n"
       "Not moved: part of 1 item\n"
       "  1  web\n"
       "       " +
           at("code/web/.next") + ": busy\n" + free + returns},
      {"an item failed and part of another",
       {0, 1, 2},
       {2, {{under("code/web/.next"), "busy"}, {under(".cache/pip"), "denied"}}},
       space,
       "Moved 1 item and part of 1 more (5.0 KiB) to the Trash.\n"
       "Not moved: 1 item and part of 1 more\n"
       "  1  web\n"
       "       " +
           at("code/web/.next") +
           ": busy\n"
           "  3  pip cache\n"
           "       " +
           at(".cache/pip") + ": denied\n" + free + returns},
      {"a shared location failed for both its items",
       {1, 3, 4},
       {1, {{under(".cache/tool"), "busy"}}},
       space,
       "Moved 1 item (2.0 KiB) to the Trash.\n"
       "Not moved: 2 items\n"
       "  4  tool A\n"
       "       " +
           at(".cache/tool") +
           ": busy\n"
           "  5  tool B\n"
           "       " +
           at(".cache/tool") + ": busy\n" + free + returns},
      {"a shared location moved once",
       {3, 4},
       {1, {}},
       space,
       "Moved 2 items (8.0 KiB) to the Trash.\n" + free + returns},
      {"nothing moved",
       {1, 2},
       {0, {{under(".npm/_cacache"), "busy"}, {under(".cache/pip"), "denied"}}},
       space,
       "Nothing was moved.\n"
       "Not moved: 2 items\n"
       "  2  npm cache\n"
       "       " +
           at(".npm/_cacache") +
           ": busy\n"
           "  3  pip cache\n"
           "       " +
           at(".cache/pip") + ": denied\n"},
      {"a failure in no item chosen is still shown",
       {1},
       {1, {{under("elsewhere"), "odd"}}},
       space,
       "Moved 1 item (2.0 KiB) to the Trash.\n"
       "Not moved, and in no item chosen:\n"
       "  elsewhere: odd\n" +
           free + returns},
  };
  for (const Row& row : rows) {
    const Layout layout{std::nullopt, {}, Paint(false), false, SizeKind::apparent};
    EXPECT_EQ(cleanReport(scan, row.chosen, row.cleaned, trash, row.space, layout), row.text)
        << row.name;
  }
}

// On a terminal the sentence breaks between words, never inside one.
TEST(ClientCleanReport, TheLastSentenceBreaksBetweenWords) {
  const ScanResult scan = scanOfFive();
  const TrashWords trash{"the Trash", "in your file manager, or with trash-empty",
                         "your file manager or trash-restore"};
  const std::vector<size_t> chosen = {1};
  const std::string whole =
      "The space returns once the Trash is emptied (in your file manager, or with "
      "trash-empty); until then, your file manager or trash-restore puts items back.";
  struct Row {
    std::optional<size_t> width;
    std::string text;
  };
  const std::vector<Row> rows = {
      {std::nullopt, whole + "\n"},
      {200, whole + "\n"},
      {80,
       "The space returns once the Trash is emptied (in your file manager, or with\n"
       "trash-empty); until then, your file manager or trash-restore puts items back.\n"},
      {40,
       "The space returns once the Trash is\n"
       "emptied (in your file manager, or with\n"
       "trash-empty); until then, your file\n"
       "manager or trash-restore puts items\n"
       "back.\n"},
      // A word longer than the line stays whole.
      {8,
       "The\nspace\nreturns\nonce the\nTrash is\nemptied\n(in your\nfile\nmanager,\nor "
       "with\ntrash-empty);\nuntil\nthen,\nyour\nfile\nmanager\nor\ntrash-restore\nputs\n"
       "items\nback.\n"},
  };
  for (const Row& row : rows) {
    const Layout layout{row.width, {}, Paint(false), false, SizeKind::apparent};
    const std::string text =
        cleanReport(scan, chosen, CleanupResult{1, {}}, trash, std::nullopt, layout);
    const std::string head = "Moved 1 item (2.0 KiB) to the Trash.\n";
    ASSERT_TRUE(text.starts_with(head)) << text;
    EXPECT_EQ(text.substr(head.size()), row.text) << (row.width ? *row.width : 0);
  }
}

}  // namespace
}  // namespace dravik::client
