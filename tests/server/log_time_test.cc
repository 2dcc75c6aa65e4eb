// Log time texts: the ctime form, the zone of the access-log prefix (standard offset, whole
// hours), both date forms, and the prefix and stamp of "now" under real TZ settings.
#include "server/log_time.h"

#include <gtest/gtest.h>

#include <climits>

#include "log_fixture.h"
#include "platform/win32/clock.h"

namespace {

using servertest::ScopedTimeZone;

std::tm Tm(int year, int month, int day, int hour, int minute, int second, int weekday) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = weekday;
  return t;
}

TEST(LogTime, CtimeTextPadsTheDayWithABlank) {
  EXPECT_EQ(server::CtimeText(Tm(2026, 12, 17, 10, 25, 4, 4)), "Thu Dec 17 10:25:04 2026");
  EXPECT_EQ(server::CtimeText(Tm(2026, 12, 3, 0, 0, 9, 4)), "Thu Dec  3 00:00:09 2026");
  EXPECT_EQ(server::CtimeText(Tm(2027, 1, 1, 23, 59, 59, 5)), "Fri Jan  1 23:59:59 2027");
  EXPECT_EQ(server::CtimeText(Tm(2026, 7, 4, 8, 0, 0, 6)), "Sat Jul  4 08:00:00 2026");
}

TEST(LogTime, ZoneIsTheStandardOffsetInWholeHours) {
  struct Case {
    long secondsWest;
    const char* want;
  } cases[] = {
      {0, "+0000] "},      {-32400, "+0900] "}, {18000, "-0500] "},
      {3600, "-0100] "},   {-19800, "+0500] "},  // +05:30 is cut to whole hours
      {12600, "-0300] "},                        // -03:30 likewise
      {-50400, "+1400] "},
      {360000, "-10000] "},  // beyond two digits the hours are all written
      {-360000, "+10000] "},
      {LONG_MIN, "+256204778801521500] "},  // the most negative offset, without overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(server::LogZoneText(c.secondsWest), c.want) << c.secondsWest;
}

TEST(LogTime, DateTextInBothLogFormats) {
  const std::tm t = Tm(2026, 12, 17, 10, 25, 4, 4);
  EXPECT_EQ(server::LogDateText(t, 0, -32400), "[17/Dec/2026:10:25:04 +0900] ");
  EXPECT_EQ(server::LogDateText(t, 1, -32400), "[17/Dec/2026 10:25:04 +0900] ");
  EXPECT_EQ(server::LogDateText(Tm(2026, 1, 5, 7, 8, 9, 1), 0, 18000),
            "[05/Jan/2026:07:08:09 -0500] ");
  // Years of other than four digits are written as they are.
  EXPECT_EQ(server::LogDateText(Tm(999, 3, 9, 23, 59, 0, 1), 0, 0), "[09/Mar/999:23:59:00 +0000] ");
  EXPECT_EQ(server::LogDateText(Tm(10000, 3, 9, 0, 0, 1, 1), 1, 0),
            "[09/Mar/10000 00:00:01 +0000] ");
}

// The clock shown is local time with daylight saving; the zone is always the standard offset.
TEST(LogTime, PrefixAndStampOfNowUnderTz) {
  struct Case {
    const char* tz;
    std::int64_t unixTime;
    const char* prefix;
    const char* stamp;
  } cases[] = {
      {"JST-9", servertest::kDecember17, "client - - [17/Dec/2026:10:25:04 +0900] ",
       "Thu Dec 17 10:25:04 2026 "},
      {"EST5EDT", 1783166400 /* 2026-07-04 12:00 UTC */, "client - - [04/Jul/2026:08:00:00 -0500] ",
       "Sat Jul  4 08:00:00 2026 "},
      {"EST5EDT", 1768478400 /* 2026-01-15 12:00 UTC */, "client - - [15/Jan/2026:07:00:00 -0500] ",
       "Thu Jan 15 07:00:00 2026 "},
      {"UTC0", servertest::kDecember17, "client - - [17/Dec/2026:01:25:04 +0000] ",
       "Thu Dec 17 01:25:04 2026 "},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.tz);
    win32::ManualClock clock(c.unixTime * 1000);
    win32::SetClockForTest(&clock);
    EXPECT_EQ(server::MakeLogPrefix("client", 0), c.prefix) << c.tz;
    EXPECT_EQ(server::LogStamp(), c.stamp) << c.tz;
    win32::SetClockForTest(nullptr);
  }
}

TEST(LogTime, PrefixIsCutTo127Characters) {
  ScopedTimeZone zone("JST-9");
  std::string host(122, 'h');
  EXPECT_EQ(server::MakeLogPrefix(host, 0), host + " - - ");
  std::string longHost(200, 'h');
  EXPECT_EQ(server::MakeLogPrefix(longHost, 1), longHost.substr(0, 127));
}

}  // namespace
