#include "base/rfc3339.h"

#include <cstdio>

namespace dravik {
namespace {

using namespace std::chrono;

// The instants read: from the start of firstYear to the start of endYear (UTC).
constexpr int firstYear = 1700;
constexpr int endYear = 2201;

std::string twoDigits(int64_t value) {
  char text[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), 0};
  return text;
}

// Reads `count` decimal digits at `pos`.
bool digits(std::string_view text, size_t pos, size_t count, int64_t& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

std::unexpected<Error> badTime(std::string_view text) {
  return fail("parsing time \"" + std::string(text) + "\": not an RFC 3339 time");
}

}  // namespace

std::string formatRfc3339(TimePoint when, int64_t offsetSeconds) {
  // Split into whole seconds and a fraction first: the calendar arithmetic in
  // nanoseconds would leave the 64-bit range near either end of the clock.
  constexpr int64_t perSecond = 1'000'000'000;
  constexpr int64_t perDay = 86'400;
  const int64_t ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  int64_t wholeSeconds = ns / perSecond;
  int64_t fraction = ns % perSecond;
  if (fraction < 0) {
    fraction += perSecond;
    --wholeSeconds;
  }
  wholeSeconds += offsetSeconds;
  int64_t dayCount = wholeSeconds / perDay;
  int64_t inDay = wholeSeconds % perDay;
  if (inDay < 0) {
    inDay += perDay;
    --dayCount;
  }
  const year_month_day date{sys_days(days(dayCount))};
  const hh_mm_ss<seconds> clock{seconds(inDay)};

  std::string out;
  char year[16];
  std::snprintf(year, sizeof year, "%04d", static_cast<int>(date.year()));
  out += year;
  out += '-' + twoDigits(static_cast<unsigned>(date.month()));
  out += '-' + twoDigits(static_cast<unsigned>(date.day()));
  out += 'T' + twoDigits(clock.hours().count());
  out += ':' + twoDigits(clock.minutes().count());
  out += ':' + twoDigits(clock.seconds().count());
  if (fraction != 0) {
    std::string text(9, '0');
    for (int i = 8; i >= 0; --i, fraction /= 10) text[i] = static_cast<char>('0' + fraction % 10);
    while (text.back() == '0') text.pop_back();
    out += '.' + text;
  }
  if (offsetSeconds == 0) {
    out += 'Z';
  } else {
    const int64_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    out += offsetSeconds < 0 ? '-' : '+';
    out += twoDigits(minutes / 60) + ':' + twoDigits(minutes % 60);
  }
  return out;
}

Result<TimePoint> parseRfc3339(std::string_view text) {
  int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) ||
      text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) ||
      text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
    return badTime(text);
  }
  size_t pos = 19;
  int64_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    size_t count = 0;
    for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++count) {
      if (count < 9) fraction = fraction * 10 + (text[pos] - '0');
    }
    if (count == 0 || count > 9) return badTime(text);
    for (; count < 9; ++count) fraction *= 10;
  }
  int64_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int64_t oh = 0, om = 0;
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return badTime(text);
    }
    offset = (oh * 60 + om) * 60 * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return badTime(text);
  }
  if (pos != text.size()) return badTime(text);
  const year_month_day date{year(static_cast<int>(y)), month(static_cast<unsigned>(mo)),
                            day(static_cast<unsigned>(d))};
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return badTime(text);
  // Stay inside what a nanosecond clock can hold (years 1678 to 2262). The
  // bound is on the instant, so that one instant reads the same in any offset.
  if (y < firstYear - 1 || y > endYear) return badTime(text);
  const auto instant =
      sys_days(date).time_since_epoch() + hours(h) + minutes(mi) + seconds(s) - seconds(offset);
  constexpr auto first = sys_days(year(firstYear) / January / 1).time_since_epoch();
  constexpr auto end = sys_days(year(endYear) / January / 1).time_since_epoch();
  if (instant < first || instant >= end) return badTime(text);
  return TimePoint(duration_cast<TimePoint::duration>(instant + nanoseconds(fraction)));
}

}  // namespace dravik
