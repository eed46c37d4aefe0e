#include "client/idle_filter.h"

#include <charconv>

#include "base/unicode.h"
#include "client/text.h"

namespace dravik::client {
namespace {

constexpr std::string_view examples = "90d, 6w, 3m or 1y";
// Far enough back for any project, near enough that no date overflows.
constexpr int64_t mostYears = 100;

std::string quoted(std::string_view text) {
  std::string shown = "\"";
  shown += printable(text);
  shown += '"';
  return shown;
}

std::string counted(int64_t count, std::string_view one) {
  return std::to_string(count) + " " + std::string(one) + (count == 1 ? "" : "s");
}

// Days and weeks in whole days; months and years are counted on a calendar.
int64_t daysIn(const IdleTime& idle) {
  return idle.unit == IdleTime::Unit::week ? idle.count * 7 : idle.count;
}

bool withinLimit(const IdleTime& idle) {
  switch (idle.unit) {
    case IdleTime::Unit::day:
    case IdleTime::Unit::week:
      return idle.count <= mostYears * 366 && daysIn(idle) <= mostYears * 366;
    case IdleTime::Unit::month:
      return idle.count <= mostYears * 12;
    case IdleTime::Unit::year:
      return idle.count <= mostYears;
  }
  return false;
}

}  // namespace

Result<IdleTime> parseIdleTime(std::string_view text) {
  const std::string_view trimmed = trimSpace(text);
  if (trimmed.empty()) return fail("give a time such as " + std::string(examples));
  IdleTime idle;
  const char* const begin = trimmed.data();
  const char* const end = begin + trimmed.size();
  const auto [rest, error] = std::from_chars(begin, end, idle.count);
  const bool digits = rest != begin && (*begin >= '0' && *begin <= '9');
  if (digits && rest == end) {
    return fail(quoted(trimmed) + " has no unit; write " + std::string(trimmed) +
                "d for days, w for weeks, m for months or y for years");
  }
  const std::string unit = toLower(std::string_view(rest, end));
  if (!digits || error != std::errc() || unit.size() != 1) {
    if (digits && error == std::errc::result_out_of_range) {
      return fail(quoted(trimmed) + " is more than " + std::to_string(mostYears) + " years");
    }
    return fail(quoted(trimmed) + " is not a time such as " + std::string(examples));
  }
  switch (unit.front()) {
    case 'd':
      idle.unit = IdleTime::Unit::day;
      break;
    case 'w':
      idle.unit = IdleTime::Unit::week;
      break;
    case 'm':
      idle.unit = IdleTime::Unit::month;
      break;
    case 'y':
      idle.unit = IdleTime::Unit::year;
      break;
    default:
      return fail(quoted(trimmed) + " is not a time such as " + std::string(examples));
  }
  if (idle.count == 0) return fail(quoted(trimmed) + " is no time at all; give at least 1");
  if (!withinLimit(idle)) {
    return fail(quoted(trimmed) + " is more than " + std::to_string(mostYears) + " years");
  }
  return idle;
}

std::string idleTimeText(const IdleTime& idle) {
  switch (idle.unit) {
    case IdleTime::Unit::day:
      return counted(idle.count, "day");
    case IdleTime::Unit::week:
      return counted(idle.count, "week");
    case IdleTime::Unit::month:
      return counted(idle.count, "month");
    case IdleTime::Unit::year:
      return counted(idle.count, "year");
  }
  return {};
}

bool idleFor(std::chrono::system_clock::time_point modified, const IdleTime& idle,
             std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  if (idle.unit == IdleTime::Unit::day || idle.unit == IdleTime::Unit::week) {
    return now - modified >= hours(24) * daysIn(idle);
  }
  const int64_t count = idle.unit == IdleTime::Unit::year ? idle.count * 12 : idle.count;
  year_month_day since = year_month_day(floor<days>(now)) - months(count);
  if (!since.ok()) since = year_month_day_last(since.year(), month_day_last(since.month()));
  return floor<days>(modified) <= sys_days(since);
}

IdleItems keepIdle(std::span<const Item> items, const IdleTime& idle,
                   std::chrono::system_clock::time_point now) {
  IdleItems kept;
  for (const Item& item : items) {
    if (!item.modified) {
      ++kept.untimed;
    } else if (!idleFor(*item.modified, idle, now)) {
      ++kept.younger;
    } else {
      kept.items.push_back(item);
    }
  }
  return kept;
}

std::string leftOutText(const IdleItems& kept, const IdleTime& idle) {
  std::string out;
  if (kept.younger > 0) {
    out = counted(kept.younger, "item") + " idle less than " + idleTimeText(idle);
  }
  if (kept.untimed > 0) {
    if (!out.empty()) out += " and ";
    out += counted(kept.untimed, "item") + " with no idle time";
  }
  if (out.empty()) return out;
  return "Not shown: " + out + ".\n";
}

std::optional<std::string> leftOutName(const Choice& choice, std::span<const Item> shown,
                                       std::span<const Item> all, std::string_view root,
                                       const IdleTime& idle) {
  for (const std::string& name : choice.names) {
    Choice one;
    one.names = {name};
    if (chooseItems(one, shown, root)) continue;
    const Result<std::vector<size_t>> found = chooseItems(one, all, root);
    if (!found || found->size() != 1) continue;
    const std::string why = all[found->front()].modified
                                ? " is not idle for " + idleTimeText(idle) + " or more"
                                : " has no idle time";
    return quoted(name) + why + ", so --older leaves it out";
  }
  return std::nullopt;
}

std::string nothingIdleText(std::string_view root, const IdleTime& idle) {
  return "Nothing idle for " + idleTimeText(idle) + " or more in " + printable(root) + ".\n";
}

}  // namespace dravik::client
