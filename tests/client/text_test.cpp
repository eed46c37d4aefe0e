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

}  // namespace
}  // namespace dravik::client
