// The keep list: which paths it holds back, and its file in the state folder.
#include "scan/keep_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dravik {
namespace {

using paths::PathStyle;

struct Row {
  std::vector<std::string> kept;
  std::string path;
  // What covers and holdsKept answer in each style.
  bool windowsCovers, windowsHolds;
  bool posixCovers, posixHolds;
};

TEST(KeepListTest, HoldsBackWhatLiesInsideAKeptPlaceAndWhatHoldsOne) {
  const std::vector<Row> rows = {
      // POSIX paths; in Windows style they have no volume, so only the
      // letter case and the separators differ.
      {{"/home/ann/code/app"}, "/home/ann/code/app", true, false, true, false},
      {{"/home/ann/code/app"}, "/home/ann/code/app/node_modules", true, false, true, false},
      {{"/home/ann/code/app"}, "/home/ann/code/app/a/b/c/d", true, false, true, false},
      {{"/home/ann/code/app"}, "/home/ann/code", false, true, false, true},
      {{"/home/ann/code/app"}, "/home/ann/code/ap", false, false, false, false},
      {{"/home/ann/code/app"}, "/home/ann/code/app2", false, false, false, false},
      {{"/home/ann/code/app"}, "/home/ann/code/app-old/x", false, false, false, false},
      {{"/home/ann/code/app"}, "/home/ann/code/App/x", true, false, false, false},
      {{"/home/ann/code/app/"}, "/home/ann/code/app/x", true, false, true, false},
      {{"/home/ann/code/./app"}, "/home/ann/code/app/x", true, false, true, false},
      {{"/"}, "/home/ann", true, false, true, false},
      {{"/home/ann/a", "/home/ann/b"}, "/home/ann/b/c", true, false, true, false},
      {{}, "/home/ann", false, false, false, false},
      // Windows paths; in POSIX style "\" is part of a name.
      {{"C:\\Users\\ann\\code\\app"}, "c:\\users\\ann\\CODE\\app\\bin", true, false, false, false},
      {{"C:\\Users\\ann\\code\\app"}, "C:/Users/ann/code/app/bin", true, false, false, false},
      {{"C:\\Users\\ann\\code\\app"}, "C:\\Users\\ann", false, true, false, false},
      {{"C:\\"}, "C:\\Users\\ann", true, false, false, false},
      {{"C:\\Users\\ann\\code\\app"}, "D:\\Users\\ann\\code\\app\\bin", false, false, false, false},
      {{"\\\\host\\share\\app"}, "\\\\host\\share\\app\\obj", true, false, false, false},
      {{"\\\\host\\share\\app"}, "\\\\host\\other\\app\\obj", false, false, false, false},
  };
  for (const Row& row : rows) {
    for (const PathStyle style : {PathStyle::windows, PathStyle::posix}) {
      KeepList list(style);
      for (const std::string& path : row.kept) list.add(path);
      const bool windows = style == PathStyle::windows;
      const std::string where = row.path + (windows ? " (windows)" : " (posix)");
      EXPECT_EQ(list.covers(row.path), windows ? row.windowsCovers : row.posixCovers) << where;
      EXPECT_EQ(list.holdsKept(row.path), windows ? row.windowsHolds : row.posixHolds) << where;
    }
  }
}

TEST(KeepListTest, AddsAndRemovesEachPlaceOnce) {
  KeepList list(PathStyle::windows);
  EXPECT_TRUE(list.add("C:\\b"));
  EXPECT_TRUE(list.add("C:\\a\\"));
  EXPECT_FALSE(list.add("c:\\A"));
  EXPECT_EQ(list.paths(), (std::vector<std::string>{"C:\\a", "C:\\b"}));
  EXPECT_TRUE(list.drop("c:/B"));
  EXPECT_FALSE(list.drop("C:\\b"));
  EXPECT_FALSE(list.covers("C:\\b\\x"));
  EXPECT_EQ(list.paths(), (std::vector<std::string>{"C:\\a"}));
}

TEST(KeepListTest, TheFileKeepsTheListAndNoFileIsAnEmptyList) {
  test::TempDir state;
  const Result<KeepList> none = readKeepList((state / "not-yet").string());
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(none->size(), 0u);

  const std::string kept = (state / "kept").string();
  const std::string other = (state / "other dir" / "\"quoted\"").string();
  KeepList list;
  list.add(other);
  list.add(kept);
  ASSERT_TRUE(writeKeepList(state.str(), list));
  const Result<KeepList> read = readKeepList(state.str());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->paths(), list.paths());
  EXPECT_TRUE(read->covers(kept + "/node_modules"));
}

TEST(KeepListTest, ADamagedFileIsAnErrorNeverAnEmptyList) {
  const std::vector<std::string> damaged = {
      "",
      "{\"paths\":[",
      "{}",
      "[]",
      "{\"paths\":\"/home\"}",
      "{\"paths\":[1]}",
      "{\"paths\":[\"relative/path\"]}",
      std::string("{\"paths\":[]}") + std::string(keepFileSizeLimit, ' '),
  };
  for (const std::string& content : damaged) {
    test::TempDir state;
    test::writeFile(state / std::string(keepFileName), content);
    const Result<KeepList> read = readKeepList(state.str());
    ASSERT_FALSE(read) << content.substr(0, 40);
    EXPECT_TRUE(read.error().message().starts_with("read keep list: ")) << read.error().message();
  }
}

TEST(KeepListTest, AListTooLongToReadBackIsNeverWritten) {
  test::TempDir state;
  KeepList list;
  list.add((state / "first").string());
  ASSERT_TRUE(writeKeepList(state.str(), list));
  const std::string name(200, 'n');
  while (static_cast<int64_t>(list.size()) * 200 <= keepFileSizeLimit) {
    list.add((state / (name + std::to_string(list.size()))).string());
  }
  const Status written = writeKeepList(state.str(), list);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("the keep list is full"), std::string::npos)
      << written.error().message();
  const Result<KeepList> read = readKeepList(state.str());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->size(), 1u);
}

}  // namespace
}  // namespace dravik
