#pragma once

// --older: only the items idle for at least a given time, counted as the
// table counts idle time, so that what it shows as "idle 3 months" is what
// "3m" takes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/selection.h"
#include "domain/records.h"

namespace dravik::client {

// A time as a person gives it: a whole number of days, weeks, calendar
// months or calendar years.
struct IdleTime {
  enum class Unit : uint8_t { day, week, month, year };
  int64_t count = 0;
  Unit unit = Unit::day;

  bool operator==(const IdleTime&) const = default;
};

// Reads "90d", "6w", "3m" or "1y" (a number from 1 and its unit, in either
// case), at most 100 years.
Result<IdleTime> parseIdleTime(std::string_view text);

// "90 days", "1 year".
std::string idleTimeText(const IdleTime& idle);

// Whether an item last modified at `modified` is idle for at least `idle` at
// `now`. Days and weeks are whole days of 24 hours; months and years are
// calendar ones, from a date to the same date (or the last day of a shorter
// month), counted from the day of `modified`.
bool idleFor(std::chrono::system_clock::time_point modified, const IdleTime& idle,
             std::chrono::system_clock::time_point now);

// The items idle for at least a time, and how many were left out.
struct IdleItems {
  std::vector<Item> items;  // in the order given
  int64_t younger = 0;      // modified more recently
  int64_t untimed = 0;      // items without a time of their own, such as caches
};
IdleItems keepIdle(std::span<const Item> items, const IdleTime& idle,
                   std::chrono::system_clock::time_point now);

// The one line that says what the filter left out; empty when nothing was.
std::string leftOutText(const IdleItems& kept, const IdleTime& idle);
// Why a name of `choice` (an id or a path) finds no item among `shown`, when
// it names one of `all` (of the scan of `root`) that --older left out; nothing
// when none does.
std::optional<std::string> leftOutName(const Choice& choice, std::span<const Item> shown,
                                       std::span<const Item> all, std::string_view root,
                                       const IdleTime& idle);

// What the table says instead when no item of the scan of `root` is idle so long.
std::string nothingIdleText(std::string_view root, const IdleTime& idle);

}  // namespace dravik::client
