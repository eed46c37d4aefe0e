#include "client/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace dravik::client {
namespace {

using namespace std::chrono;

TEST(ClientText, SizesInBinaryUnitsWithOneDecimal) {
  struct Row {
    int64_t bytes;
    std::string text;
  };
  const std::vector<Row> rows = {
      {-5, "0 B"},
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048524, "1023.9 KiB"},
      // 1023.99 KiB would round to 1024.0 KiB: it is 1.0 MiB.
      {1048575, "1.0 MiB"},
      {1503238553, "1.4 GiB"},
      {std::numeric_limits<int64_t>::max(), "8.0 EiB"},
  };
  for (const Row& row : rows) EXPECT_EQ(humanBytes(row.bytes), row.text) << row.bytes;
}

TEST(ClientText, CountsAndClock) {
  EXPECT_EQ(groupedCount(0), "0");
  EXPECT_EQ(groupedCount(999), "999");
  EXPECT_EQ(groupedCount(1000), "1,000");
  EXPECT_EQ(groupedCount(1234567), "1,234,567");
  EXPECT_EQ(clockText(0s), "0:00");
  EXPECT_EQ(clockText(7s), "0:07");
  EXPECT_EQ(clockText(754s), "12:34");
  EXPECT_EQ(clockText(3723s), "1:02:03");
}

TEST(ClientText, IdleTimeInItsLargestWholeUnit) {
  const system_clock::time_point now = sys_days(2024y / 6 / 1) + 12h;
  struct Row {
    system_clock::duration ago;
    std::string text;
  };
  const std::vector<Row> rows = {
      {-hours(48), "active today"}, {hours(23), "active today"},   {days(1), "idle 1 day"},
      {days(13), "idle 13 days"},   {days(14), "idle 2 weeks"},    {days(60), "idle 8 weeks"},
      {days(61), "idle 2 months"},  {days(150), "idle 4 months"},  {days(730), "idle 23 months"},
      {days(731), "idle 2 years"},  {days(3653), "idle 10 years"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(idleText(now - row.ago, now), row.text) << row.text;
  }
}

// Whole calendar months and years, not average lengths of them.
TEST(ClientText, IdleTimeCountsCalendarMonthsAndYears) {
  struct Row {
    sys_days modified;
    sys_days now;
    std::string text;
  };
  const std::vector<Row> rows = {
      {2023y / 1 / 1, 2024y / 3 / 1, "idle 14 months"},
      {2022y / 3 / 1, 2023y / 3 / 1, "idle 12 months"},
      {2021y / 6 / 1, 2023y / 6 / 1, "idle 2 years"},
      {2021y / 6 / 2, 2023y / 6 / 1, "idle 23 months"},
      {2020y / 2 / 29, 2023y / 2 / 28, "idle 2 years"},
      {2020y / 2 / 29, 2024y / 2 / 29, "idle 4 years"},
      {2024y / 1 / 31, 2024y / 4 / 1, "idle 2 months"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(idleText(row.modified + 9h, row.now + 12h), row.text) << row.text;
  }
}

TEST(ClientText, PrintableTextCannotSteerTheTerminal) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    std::string in;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"plain é 日本", "plain é 日本"},
      {"a\x1b[31mb", "a" + fffd + "[31mb"},
      {"tab\there", "tab" + fffd + "here"},
      {"bad\xff", "bad" + fffd},
      // The override is the point of this row: it must not reach the terminal.
      {"\u202Etxt.exe", fffd + "txt.exe"},  // NOLINT(misc-misleading-bidirectional)
      {"c1\u0085", "c1" + fffd},
  };
  for (const Row& row : rows) EXPECT_EQ(printable(row.in), row.out) << row.in;
}

TEST(ClientText, ShorteningCountsColumnsAsTheTerminalShowsThem) {
  struct Row {
    std::string in;
    size_t width;
    std::string middle;
    std::string end;
  };
  const std::vector<Row> rows = {
      {"abc", 3, "abc", "abc"},
      {"abcd", 3, "a…d", "ab…"},
      {"abcdefghij", 5, "ab…ij", "abcd…"},
      {"abcdef", 1, "…", "…"},
      {"abcdef", 0, "", ""},
      // Two columns each.
      {"日本語のファイル", 7, "日…イル", "日本語…"},
      {"日本語", 4, "日…", "日…"},
      // Marks stay with their letters and take no column.
      {"e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301…e\u0301", "e\u0301e\u0301…"},
      {"e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301", "e\u0301e\u0301e\u0301"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shortenMiddle(row.in, row.width), row.middle) << row.in << " " << row.width;
    EXPECT_EQ(shortenEnd(row.in, row.width), row.end) << row.in << " " << row.width;
    EXPECT_LE(displayWidth(shortenMiddle(row.in, row.width)), row.width);
  }
  EXPECT_EQ(padRight("日本", 6), "日本  ");
  EXPECT_EQ(padLeft("é", 3), "  é");
  EXPECT_EQ(padRight("toolong", 3), "toolong");
}

// Paths are cut from the left at a separator, keeping their last names whole,
// and the tail that follows them is never cut.
TEST(ClientText, PathsKeepTheirLastNames) {
  struct Row {
    std::string path;
    size_t width;
    std::string tail;
    std::string windows, posix;
  };
  const std::vector<Row> rows = {
      {"code/web/node_modules", 40, "", "code/web/node_modules", "code/web/node_modules"},
      {"code/web/node_modules", 18, "", "\u2026/web/node_modules", "\u2026/web/node_modules"},
      {"code/web/node_modules", 17, "", "\u2026/node_modules", "\u2026/node_modules"},
      // A backslash parts names on Windows alone.
      {"aa\\bb\\cccc", 8, "", "\u2026\\cccc", "\u2026bb\\cccc"},
      {"code/web/.next", 17, " (+1 more)", "\u2026/.next (+1 more)", "\u2026/.next (+1 more)"},
      // Even the last name does not fit: it keeps its end.
      {"code/a-very-long-folder-name", 10, "", "\u2026lder-name", "\u2026lder-name"},
      {"target", 4, "", "\u2026get", "\u2026get"},
  };
  for (const Row& row : rows) {
    for (const paths::PathStyle style : {paths::PathStyle::windows, paths::PathStyle::posix}) {
      const std::string& expected = style == paths::PathStyle::windows ? row.windows : row.posix;
      EXPECT_EQ(shortenPath(row.path, row.width, row.tail, style), expected)
          << row.path << " " << row.width;
    }
  }
  EXPECT_EQ(shortestPathWidth("code/web/.next", " (+1 more)", paths::PathStyle::posix), 17u);
  EXPECT_EQ(shortestPathWidth("target", "", paths::PathStyle::posix), 6u);
  EXPECT_EQ(shortestPathWidth("a/b", "", paths::PathStyle::posix), 3u);
}

TEST(ClientText, TitlesGiveWayBeforePaths) {
  struct Row {
    size_t title, path, shortest, room;
    size_t titleColumns, pathColumns;
  };
  const std::vector<Row> rows = {
      {10, 10, 5, 30, 10, 10},  // both whole
      {20, 20, 8, 30, 15, 15},  // the title down to half the room, then the path
      {8, 40, 8, 30, 8, 22},    // a short title whole, the path cut from the left
      {20, 40, 25, 30, 5, 25},  // the path to its last name, the title under half
      {20, 40, 50, 30, 0, 30},
  };
  for (const Row& row : rows) {
    const SharedRoom share = shareRoom(row.title, row.path, row.shortest, row.room);
    EXPECT_EQ(share.title, row.titleColumns) << row.title << " " << row.path << " " << row.room;
    EXPECT_EQ(share.path, row.pathColumns) << row.title << " " << row.path << " " << row.room;
  }
}

}  // namespace
}  // namespace dravik::client
