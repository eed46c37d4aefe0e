#include "client/idle_filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/text.h"

namespace dravik::client {
namespace {

using namespace std::chrono;
using Unit = IdleTime::Unit;

TEST(ClientIdleFilter, DurationsAsAPersonWritesThem) {
  struct Row {
    std::string text;
    std::variant<IdleTime, std::string> expected;  // the time, or the message
  };
  const std::string notATime = " is not a time such as 90d, 6w, 3m or 1y";
  const std::vector<Row> rows = {
      {"90d", IdleTime{90, Unit::day}},
      {"6w", IdleTime{6, Unit::week}},
      {"3m", IdleTime{3, Unit::month}},
      {"1y", IdleTime{1, Unit::year}},
      {" 2Y ", IdleTime{2, Unit::year}},
      {"007d", IdleTime{7, Unit::day}},
      {"36600d", IdleTime{36600, Unit::day}},
      {"1200m", IdleTime{1200, Unit::month}},
      {"100y", IdleTime{100, Unit::year}},
      {"", "give a time such as 90d, 6w, 3m or 1y"},
      {"  ", "give a time such as 90d, 6w, 3m or 1y"},
      {"90", "\"90\" has no unit; write 90d for days, w for weeks, m for months or y for years"},
      {"0d", "\"0d\" is no time at all; give at least 1"},
      {"90h", "\"90h\"" + notATime},
      {"90 d", "\"90 d\"" + notATime},
      {"90dd", "\"90dd\"" + notATime},
      {"d", "\"d\"" + notATime},
      {"-5d", "\"-5d\"" + notATime},
      {"+5d", "\"+5d\"" + notATime},
      {"1.5y", "\"1.5y\"" + notATime},
      {"3m\x1b[2J", "\"3m\xEF\xBF\xBD[2J\"" + notATime},
      {"101y", "\"101y\" is more than 100 years"},
      {"1201m", "\"1201m\" is more than 100 years"},
      {"5300w", "\"5300w\" is more than 100 years"},
      {"99999999999999999999d", "\"99999999999999999999d\" is more than 100 years"},
  };
  for (const Row& row : rows) {
    const auto parsed = parseIdleTime(row.text);
    if (const auto* idle = std::get_if<IdleTime>(&row.expected)) {
      ASSERT_TRUE(parsed) << row.text << ": " << parsed.error().message();
      EXPECT_EQ(*parsed, *idle) << row.text;
    } else {
      ASSERT_FALSE(parsed) << row.text;
      EXPECT_EQ(parsed.error().message(), std::get<std::string>(row.expected)) << row.text;
    }
  }
  EXPECT_EQ(idleTimeText({90, Unit::day}), "90 days");
  EXPECT_EQ(idleTimeText({1, Unit::year}), "1 year");
  EXPECT_EQ(idleTimeText({1, Unit::week}), "1 week");
  EXPECT_EQ(idleTimeText({3, Unit::month}), "3 months");
}

TEST(ClientIdleFilter, DaysAreWholeDaysAndMonthsAreOnTheCalendar) {
  const system_clock::time_point noon = sys_days(2024y / 5 / 31) + 12h;
  struct Row {
    system_clock::time_point modified;
    IdleTime idle;
    bool idleFor;
  };
  const std::vector<Row> rows = {
      {noon - days(90), {90, Unit::day}, true},
      {noon - days(90) + 1s, {90, Unit::day}, false},
      {noon - days(42), {6, Unit::week}, true},
      {noon - days(41), {6, Unit::week}, false},
      // The 31st less three months is the last day of February, all of it.
      {sys_days(2024y / 2 / 29) + 23h, {3, Unit::month}, true},
      {sys_days(2024y / 3 / 1), {3, Unit::month}, false},
      {sys_days(2023y / 5 / 31) + 23h, {1, Unit::year}, true},
      {sys_days(2023y / 6 / 1), {1, Unit::year}, false},
      {sys_days(2023y / 5 / 31), {12, Unit::month}, true},
      // In the future, as a clock set wrong leaves it: not idle.
      {noon + days(400), {1, Unit::day}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(idleFor(row.modified, row.idle, noon), row.idleFor)
        << idleTimeText(row.idle) << " before " << row.modified.time_since_epoch().count();
  }
  // A year before the 29th of February is the 28th.
  const system_clock::time_point leap = sys_days(2024y / 2 / 29) + 1h;
  EXPECT_TRUE(idleFor(sys_days(2023y / 2 / 28) + 20h, {1, Unit::year}, leap));
  EXPECT_FALSE(idleFor(sys_days(2023y / 3 / 1), {1, Unit::year}, leap));
}

// What the table shows as "idle 5 months" is what 5m takes, and 6m does not.
TEST(ClientIdleFilter, TheFilterAgreesWithTheIdleTimeShown) {
  for (const sys_days today : {sys_days(2024y / 5 / 31), sys_days(2024y / 2 / 29),
                               sys_days(2023y / 3 / 1), sys_days(2023y / 12 / 31)}) {
    const system_clock::time_point now = today + 15h;
    for (int ago = 61; ago < 4 * 366; ++ago) {
      const system_clock::time_point modified = today - days(ago) + 9h;
      const std::string shown = idleText(modified, now);
      const size_t space = shown.find(' ', 5);
      ASSERT_NE(space, std::string::npos) << shown;
      const int64_t count = std::stoll(shown.substr(5, space - 5));
      const Unit unit = shown.find("month") != std::string::npos ? Unit::month : Unit::year;
      ASSERT_TRUE(shown.find("month") != std::string::npos ||
                  shown.find("year") != std::string::npos)
          << shown;
      EXPECT_TRUE(idleFor(modified, {count, unit}, now)) << shown << ", " << ago << " days";
      EXPECT_FALSE(idleFor(modified, {count + 1, unit}, now)) << shown << ", " << ago << " days";
    }
  }
}

Item project(std::string id, std::optional<system_clock::time_point> modified) {
  Item made;
  made.id = std::move(id);
  made.kind = modified ? ItemKind::project : ItemKind::cache;
  made.cleanable = true;
  made.modified = modified;
  return made;
}

TEST(ClientIdleFilter, OnlyTheIdleItemsStayAndTheRestAreCounted) {
  const system_clock::time_point now = sys_days(2024y / 6 / 1) + 12h;
  const std::vector<Item> items = {project("young", now - days(10)), project("cache", std::nullopt),
                                   project("old", now - days(400)),
                                   project("older", now - days(900)), project("pip", std::nullopt)};
  const IdleTime sixMonths{6, Unit::month};
  const IdleItems kept = keepIdle(items, sixMonths, now);
  ASSERT_EQ(kept.items.size(), 2u);
  EXPECT_EQ(kept.items[0].id, "old");
  EXPECT_EQ(kept.items[1].id, "older");
  EXPECT_EQ(kept.younger, 1);
  EXPECT_EQ(kept.untimed, 2);
  EXPECT_EQ(leftOutText(kept, sixMonths),
            "Not shown: 1 item idle less than 6 months and 2 items with no idle time.\n");

  struct Row {
    int64_t younger, untimed;
    std::string text;
  };
  const std::vector<Row> rows = {
      {0, 0, ""},
      {2, 0, "Not shown: 2 items idle less than 6 months.\n"},
      {0, 1, "Not shown: 1 item with no idle time.\n"},
  };
  for (const Row& row : rows) {
    IdleItems counts;
    counts.younger = row.younger;
    counts.untimed = row.untimed;
    EXPECT_EQ(leftOutText(counts, sixMonths), row.text);
  }
  EXPECT_EQ(nothingIdleText("/home/ann", {2, Unit::year}),
            "Nothing idle for 2 years or more in /home/ann.\n");
}

}  // namespace
}  // namespace dravik::client
