#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace dravik {
namespace {

using namespace std::chrono;

TimePoint at(sys_days day, nanoseconds since) {
  return TimePoint(duration_cast<TimePoint::duration>(day.time_since_epoch() + since));
}

TEST(Rfc3339, FormatsWithOffsetAndTrimmedFraction) {
  const sys_days day = 2024y / March / 5;
  struct Case {
    nanoseconds since;
    int64_t offset;
    std::string text;
  };
  const Case cases[] = {
      {hours(13) + minutes(4) + seconds(5), 0, "2024-03-05T13:04:05Z"},
      {hours(13) + milliseconds(120), 0, "2024-03-05T13:00:00.12Z"},
      {hours(13) + nanoseconds(1), 0, "2024-03-05T13:00:00.000000001Z"},
      {hours(13), int64_t{2} * 3600, "2024-03-05T15:00:00+02:00"},
      {hours(1), -(5 * 3600 + 30 * 60), "2024-03-04T19:30:00-05:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatRfc3339(at(day, c.since), c.offset), c.text);
}

TEST(Rfc3339, WritesEveryInstantTheClockHolds) {
  // File times are held at these ends (base/unix_time.h); a project's newest
  // file may be dated at either.
  struct Case {
    TimePoint when;
    int64_t offset;
    std::string text;
  };
  const auto at = [](int64_t ns) {
    return TimePoint(duration_cast<TimePoint::duration>(nanoseconds(ns)));
  };
  const TimePoint latest = at(INT64_MAX);
  const TimePoint earliest = at(INT64_MIN);
  const Case cases[] = {
      {latest, 0, "2262-04-11T23:47:16.854775807Z"},
      {latest, int64_t{14} * 3600, "2262-04-12T13:47:16.854775807+14:00"},
      {earliest, 0, "1677-09-21T00:12:43.145224192Z"},
      {at(INT64_MIN + 1), 0, "1677-09-21T00:12:43.145224193Z"},
      {earliest, int64_t{-14} * 3600, "1677-09-20T10:12:43.145224192-14:00"},
      {TimePoint(), 0, "1970-01-01T00:00:00Z"},
      {at(-1), 0, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatRfc3339(c.when, c.offset), c.text);
}

TEST(Rfc3339, ParsesWhatItWritesAndRefusesTheRest) {
  const TimePoint when = at(2031y / December / 31, hours(23) + nanoseconds(987654321));
  for (const int64_t offset : {int64_t{0}, int64_t{3600}, int64_t{-9} * 3600}) {
    EXPECT_EQ(parseRfc3339(formatRfc3339(when, offset)).value(), when);
  }
  EXPECT_EQ(parseRfc3339(formatRfc3339(when, platform::localUtcOffset(when))).value(), when);
  EXPECT_EQ(parseRfc3339("2024-03-05T13:00:00.5+01:00").value(),
            at(2024y / March / 5, hours(12) + milliseconds(500)));
  for (const char* bad :
       {"", "2024-03-05", "2024-03-05T13:00:00", "2024-03-05 13:00:00Z", "2024-02-30T13:00:00Z",
        "2024-03-05T24:00:00Z", "2024-03-05T13:00:00.Z", "2024-03-05T13:00:00.1234567890Z",
        "2024-03-05T13:00:00+0100", "2024-03-05T13:00:00Zx", "0001-01-01T00:00:00Z"}) {
    EXPECT_FALSE(parseRfc3339(bad).has_value()) << bad;
  }
}

TEST(Rfc3339, TheAcceptedYearsBoundTheInstantWhateverItsOffset) {
  // The first and last accepted instants read the same in any offset, though
  // their local writing then falls in 1699 or 2201.
  const TimePoint first = at(1700y / January / 1, nanoseconds(0));
  const TimePoint last = at(2200y / December / 31, hours(23) + minutes(59) + seconds(59));
  for (const TimePoint when : {first, last}) {
    for (const int64_t offset : {int64_t{0}, int64_t{-14} * 3600, int64_t{14} * 3600}) {
      const std::string text = formatRfc3339(when, offset);
      EXPECT_EQ(parseRfc3339(text).value(), when) << text;
    }
  }
  for (const char* outside : {"1699-12-31T23:59:59Z", "1700-01-01T00:00:00+00:01",
                              "2201-01-01T00:00:00Z", "2200-12-31T23:59:59-00:01"}) {
    EXPECT_FALSE(parseRfc3339(outside).has_value()) << outside;
  }
}

}  // namespace
}  // namespace dravik
