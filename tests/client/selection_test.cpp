#include "client/selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/lexical_path.h"

namespace dravik::client {
namespace {

Item item(bool cleanable, Safety safety) {
  Item made;
  made.cleanable = cleanable;
  made.safety = safety;
  return made;
}

// 1 safe, 2 review, 3 cannot be moved, 4 safe, 5 review.
const std::vector<Item> items = {
    item(true, Safety::safe), item(true, Safety::review), item(false, Safety::review),
    item(true, Safety::safe), item(true, Safety::review),
};

const std::string immovable =
    "item 3 cannot be moved (part of it could not be read, or it holds other items); leave it "
    "out";

TEST(ClientSelection, NumbersRangesAndWords) {
  using Positions = std::vector<size_t>;
  struct Row {
    std::string text;
    std::variant<Positions, std::string> expected;  // positions, or the message
  };
  const std::vector<Row> rows = {
      {"", Positions{}},
      {"   ", Positions{}},
      {"1", Positions{0}},
      {" 2 , 1 ", Positions{0, 1}},
      {"4-5", Positions{3, 4}},
      {"1-2,4", Positions{0, 1, 3}},
      {"2,2,1-2", Positions{0, 1}},
      {"1,,2,", Positions{0, 1}},
      {"5-5", Positions{4}},
      {"safe", Positions{0, 3}},
      {" SAFE ", Positions{0, 3}},
      {"all", Positions{0, 1, 3, 4}},
      {"9-2", "\"9-2\" runs backwards; write the smaller number first, as in 2-9"},
      {"x",
       "\"x\" is not a number or a range; choose numbers and ranges like 1-4,7, \"safe\" or "
       "\"all\""},
      {"1,x2",
       "\"x2\" is not a number or a range; choose numbers and ranges like 1-4,7, "
       "\"safe\" or \"all\""},
      {"-1",
       "\"-1\" is not a number or a range; choose numbers and ranges like 1-4,7, \"safe\" "
       "or \"all\""},
      {"2-",
       "\"2-\" is not a number or a range; choose numbers and ranges like 1-4,7, \"safe\" "
       "or \"all\""},
      {"99999999999999999999999",
       "\"99999999999999999999999\" is not a number or a range; "
       "choose numbers and ranges like 1-4,7, \"safe\" or \"all\""},
      {"6", "there is no item 6; the list has items 1 to 5"},
      {"0", "there is no item 0; the list has items 1 to 5"},
      {"4-60", "there is no item 60; the list has items 1 to 5"},
      {"3", immovable},
      {"2-4", immovable},
      {"a\x1b[2J",
       "\"a\xEF\xBF\xBD[2J\" is not a number or a range; choose numbers and ranges "
       "like 1-4,7, \"safe\" or \"all\""},
  };
  for (const Row& row : rows) {
    const auto chosen = parseSelection(row.text, items);
    if (const auto* positions = std::get_if<Positions>(&row.expected)) {
      ASSERT_TRUE(chosen) << row.text << ": " << chosen.error().message();
      EXPECT_EQ(*chosen, *positions) << row.text;
    } else {
      ASSERT_FALSE(chosen) << row.text;
      EXPECT_EQ(chosen.error().message(), std::get<std::string>(row.expected)) << row.text;
    }
  }
}

// Blanks separate as commas do, and the words mix with numbers.
TEST(ClientSelection, BlanksSeparateAndWordsMixWithNumbers) {
  using Positions = std::vector<size_t>;
  struct Row {
    std::string text;
    std::variant<Positions, std::string> expected;  // positions, or the message
  };
  const std::string notANumber =
      " is not a number or a range; choose numbers and ranges like 1-4,7, \"safe\" or \"all\"";
  const std::vector<Row> rows = {
      {"1 2", Positions{0, 1}},
      {"5\t1", Positions{0, 4}},
      {" 1   4 ", Positions{0, 3}},
      {"1 4-5", Positions{0, 3, 4}},
      {"1 - 2", Positions{0, 1}},
      {"1 -2 5", Positions{0, 1, 4}},
      {"1- 2", Positions{0, 1}},
      {"1, 2 ,4", Positions{0, 1, 3}},
      {"safe,2", Positions{0, 1, 3}},
      {"safe 2", Positions{0, 1, 3}},
      {"2 SAFE", Positions{0, 1, 3}},
      {"safe all", Positions{0, 1, 3, 4}},
      {"all,safe", Positions{0, 1, 3, 4}},
      {"1 2 4 - 5", Positions{0, 1, 3, 4}},
      {"safe x", "\"x\"" + notANumber},
      {"safes", "\"safes\"" + notANumber},
      {"safe-2", "\"safe-2\"" + notANumber},
      {"1 2-", "\"2-\"" + notANumber},
      {"1 - ", "\"1-\"" + notANumber},
      {"1 2 x3", "\"x3\"" + notANumber},
      {"1 2 9", "there is no item 9; the list has items 1 to 5"},
      {"safe 3", immovable},
      {"5 - 4", "\"5-4\" runs backwards; write the smaller number first, as in 4-5"},
  };
  for (const Row& row : rows) {
    const auto chosen = parseSelection(row.text, items);
    if (const auto* positions = std::get_if<Positions>(&row.expected)) {
      ASSERT_TRUE(chosen) << row.text << ": " << chosen.error().message();
      EXPECT_EQ(*chosen, *positions) << row.text;
    } else {
      ASSERT_FALSE(chosen) << row.text;
      EXPECT_EQ(chosen.error().message(), std::get<std::string>(row.expected)) << row.text;
    }
  }
  // "safe" with a number that chooses something is no request for safe items alone.
  const std::vector<Item> reviewOnly = {item(true, Safety::review)};
  const auto mixed = parseSelection("safe 1", reviewOnly);
  ASSERT_TRUE(mixed) << mixed.error().message();
  EXPECT_EQ(*mixed, std::vector<size_t>{0});
}

TEST(ClientSelection, ALockedItemSaysWhyWhenTheEngineSays) {
  struct Row {
    std::optional<LockReason> reason;
    std::string why;
  };
  const Row rows[] = {
      {std::nullopt, "part of it could not be read, or it holds other items"},
      {LockReason::windowsName, "Windows reads a name on its path as another file's or a device's"},
      {LockReason::pathTooLong, "its path is too long for the Windows shell"},
  };
  for (const Row& row : rows) {
    Item locked = item(false, Safety::review);
    if (row.reason) locked.lockedBy = LockedBy{*row.reason, "/somewhere"};
    EXPECT_EQ(whyNotMovable(locked), row.why);
    const auto chosen = parseSelection("1", std::vector<Item>{locked});
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().message(), "item 1 cannot be moved (" + row.why + "); leave it out");
  }
  EXPECT_EQ(whyNotMovable(item(true, Safety::safe)), "");
}

TEST(ClientSelection, WordsThatChooseNothingSaySo) {
  const std::vector<Item> reviewOnly = {item(true, Safety::review), item(false, Safety::safe)};
  const auto safe = parseSelection("safe", reviewOnly);
  ASSERT_FALSE(safe);
  EXPECT_EQ(safe.error().message(), "no item is marked safe; choose items by number");
  const std::vector<Item> immovableOnly = {item(false, Safety::safe)};
  const auto all = parseSelection("all", immovableOnly);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "no item can be moved");
  const auto one = parseSelection("2", std::vector<Item>{item(true, Safety::safe)});
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "there is no item 2; the list has only item 1");
}

// The scanned folder of the next test, as each platform writes it.
const std::string scanned = paths::nativeStyle == paths::PathStyle::windows ? "C:\\h" : "/h";

// An item with `id` whose locations are `paths`, below the scanned folder.
Item located(std::string id, std::vector<std::string> paths, bool cleanable = true) {
  Item made = item(cleanable, Safety::review);
  made.id = std::move(id);
  for (const std::string& path : paths) {
    made.entries.push_back({"", paths::join(scanned, paths::fromSlash(path)), 1});
  }
  return made;
}

// What a script names with --select: what --list showed, checked against the
// list of this scan, never a guess.
TEST(ClientSelection, ScriptsNameItemsByIdOrPath) {
  // Two projects whose shown ids are alike, as may happen once in billions.
  const std::string hashA = "project-3fa9c1d27e0b1" + std::string(51, 'a');
  const std::string hashB = "project-3fa9c1d27e0b2" + std::string(51, 'b');
  const std::vector<Item> list = {
      located("pip-cache", {".cache/pip"}),
      located(hashA, {"code/a/node_modules", "code/a/.next"}),
      located(hashB, {"code/b/node_modules"}),
      located("sdk", {"Android/sdk"}, false),
  };
  const std::string& root = scanned;
  using Positions = std::vector<size_t>;
  struct Row {
    std::vector<std::string> values;
    std::variant<Positions, std::string> expected;
  };
  const std::vector<Row> rows = {
      {{"pip-cache"}, Positions{0}},
      {{hashB}, Positions{2}},
      {{"project-3fa9c1d27e0b2"}, Positions{2}},
      {{hashA.substr(0, 30), "1"}, Positions{0, 1}},
      {{".cache/pip"}, Positions{0}},
      {{"./code/b/node_modules/"}, Positions{2}},
      {{paths::join(scanned, paths::fromSlash("code/b/node_modules"))}, Positions{2}},
      {{"safe"}, Positions{}},
      {{"safe,1"}, Positions{0}},
      {{"1 3"}, Positions{0, 2}},
      {{"safe 1", "3"}, Positions{0, 2}},
      // A value that is not all words and numbers is a name.
      {{"safe,pip-cache"}, "no item has the id or the path \"safe,pip-cache\""},
      {{"Pip-Cache"}, "no item has the id or the path \"Pip-Cache\""},
      {{"project-3fa9c1d27e0b"},
       "\"project-3fa9c1d27e0b\" begins the id of more than one item; "
       "give more of it"},
      {{"project-3fa9c1"}, "no item has the id or the path \"project-3fa9c1\""},
      {{"code/a/.next"},
       "\"code/a/.next\" is one of 2 locations of item 2, which moves as a whole; select it by "
       "its id, project-3fa9c1d27e0b"},
      {{"sdk"},
       "item 4 cannot be moved (part of it could not be read, or it holds other items); "
       "leave it out"},
      {{"5"}, "there is no item 5; the list has items 1 to 4"},
  };
  for (const Row& row : rows) {
    const auto choice = parseSelectValues(row.values);
    ASSERT_TRUE(choice) << row.values[0] << ": " << choice.error().message();
    const auto chosen = chooseItems(*choice, list, root);
    if (const auto* positions = std::get_if<Positions>(&row.expected)) {
      ASSERT_TRUE(chosen) << row.values[0] << ": " << chosen.error().message();
      EXPECT_EQ(*chosen, *positions) << row.values[0];
    } else {
      ASSERT_FALSE(chosen) << row.values[0];
      EXPECT_EQ(chosen.error().message(), std::get<std::string>(row.expected)) << row.values[0];
    }
  }
  EXPECT_EQ(shownId(list[1]), "project-3fa9c1d27e0b");
  EXPECT_EQ(shownId(list[0]), "pip-cache");
}

TEST(ClientSelection, AnEmptyListHasNoNumbers) {
  const auto none = parseSelection("1", std::vector<Item>{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "there is no item 1; the list is empty");
}

}  // namespace
}  // namespace dravik::client
