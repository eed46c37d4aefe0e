#include "base/unix_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dravik {
namespace {

constexpr int64_t latest = latestNanoseconds;
constexpr int64_t earliest = earliestNanoseconds;

TEST(UnixTime, SecondsAndNanosecondsStayInRangeAtEitherEnd) {
  struct Case {
    int64_t seconds;
    int64_t nanoseconds;
    int64_t expected;
  };
  const Case cases[] = {
      {0, 0, 0},
      {1'700'000'000, 123, 1'700'000'000'000'000'123},
      {-1, 999'999'999, -1},
      // The last whole second that fits, and the nanoseconds that still fit after it.
      {9'223'372'036, 854'775'807, latest},
      {9'223'372'036, 854'775'808, latest},
      // 2262-04-12, the year 3000 and the largest second a file system can hold.
      {9'223'372'037, 0, latest},
      {32'503'680'000, 0, latest},
      {INT64_MAX, 999'999'999, latest},
      {-9'223'372'036, -854'775'808, earliest},
      {-9'223'372'037, 0, earliest},
      {INT64_MIN, 0, earliest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(epochNanoseconds(c.seconds, c.nanoseconds), c.expected)
        << c.seconds << " s " << c.nanoseconds << " ns";
  }
}

TEST(UnixTime, WindowsFileTimesStayInRangeAtEitherEnd) {
  constexpr uint64_t epoch = 116'444'736'000'000'000;  // 1970-01-01 in ticks since 1601
  struct Case {
    uint64_t ticks;
    int64_t expected;
  };
  const Case cases[] = {
      {epoch, 0},
      {epoch + 17'000'000'000'000'000, 1'700'000'000'000'000'000},
      // 1677-09-21T00:12:43.1452242 is the first tick that fits; 1601 does not.
      {epoch - 92'233'720'368'547'758, -9'223'372'036'854'775'800},
      {epoch - 92'233'720'368'547'759, earliest},
      {0, earliest},
      // 2262-04-11T23:47:16.8547758 is the last tick that fits; one more does not.
      {epoch + 92'233'720'368'547'758, 9'223'372'036'854'775'800},
      {epoch + 92'233'720'368'547'759, latest},
      // The year 30828, the latest FILETIME, and what no FILETIME may hold.
      {0x7FFF'FFFF'FFFF'FFFF, latest},
      {0x8000'0000'0000'0000, latest},
      {UINT64_MAX, latest},
  };
  for (const Case& c : cases) EXPECT_EQ(epochNanosecondsOfFileTime(c.ticks), c.expected) << c.ticks;
}

}  // namespace
}  // namespace dravik
