// The Trash's size cache as text: what reads as a line, and what is written.
#include "trash/directory_sizes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dravik {
namespace {

TEST(DirectorySizesTest, ReadsTheLinesThatHoldASizeATimeAndAName) {
  struct Row {
    std::string text;
    std::map<std::string, DirectorySize> read;
  };
  const std::vector<Row> rows = {
      {"4096 1700000000 node_modules\n", {{"node_modules", {4096, 1700000000}}}},
      {"4096 1700000000 node_modules", {{"node_modules", {4096, 1700000000}}}},
      {"1 2 my%20cache%25\n", {{"my cache%", {1, 2}}}},
      {"1 2 %C3%A9t%c3%a9\n", {{"\xC3\xA9t\xC3\xA9", {1, 2}}}},
      {"1 2 a\n3 4 a\n", {{"a", {3, 4}}}},
      {"1 2 a\n\nbad line\n5 6 b\n", {{"a", {1, 2}}, {"b", {5, 6}}}},
      {"1 2 name with spaces\n", {}},
      {"-1 2 a\n", {}},
      {"1 -2 a\n", {}},
      {"1x 2 a\n", {}},
      {"99999999999999999999 2 a\n", {}},
      {"1  a\n", {}},
      {"1 2 \n", {}},
      {"1 2 a%2Fb\n", {}},
      {"1 2 a%00\n", {}},
      {"1 2 a%4\n", {}},
      {"1 2 a%zz\n", {}},
      {"1 2 ..\n", {}},
      {"1 2 .\n", {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parseDirectorySizes(row.text), row.read) << row.text;
  }
}

TEST(DirectorySizesTest, WrittenLinesReadBackTheSame) {
  const std::map<std::string, DirectorySize> sizes = {
      {"node_modules", {81920, 1700000000}},
      {"node_modules.2", {0, 0}},
      {"a b%c\xC3\xA9", {1, 2}},
  };
  const std::string text = directorySizesText(sizes);
  EXPECT_EQ(text, "1 2 a%20b%25c%C3%A9\n81920 1700000000 node_modules\n0 0 node_modules.2\n");
  EXPECT_EQ(parseDirectorySizes(text), sizes);
}

}  // namespace
}  // namespace dravik
