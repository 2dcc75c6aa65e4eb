// Time zone and local time: the standard offset from TZ, SYSTEMTIME from the clock in use, and
// file times.
#include "platform/win32/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/clock.h"

namespace {

// Sets TZ and, where needed, a manual clock, then checks the win32 time calls against values
// worked out by hand. TZ and the clock in use belong to the whole process, so SetUp keeps the
// caller's TZ, and TearDown puts it back and drops the test's clock, which lives on that test's
// stack. The sample second 1797470704 is 01:25:04 UTC, so 10:25:04 under JST-9.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copies the text, since a later setenv may invalidate getenv's pointer; an empty optional
    // means TZ was unset, not blank.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    win32::SetClockForTest(nullptr);
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(TimeZoneTest, StandardOffsetFromTz) {
  struct Row {
    const char* tz;
    long west;
  };
  // POSIX offsets count positive to the west: -5:30 gives -(5 * 3600 + 30 * 60) = -19800. JST-9
  // comes back last to catch a result kept from an earlier TZ.
  for (Row r : {Row{"JST-9", -32400}, Row{"EST5EDT", 18000}, Row{"UTC0", 0},
                Row{"<+0530>-5:30", -19800}, Row{"JST-9", -32400}}) {
    setenv("TZ", r.tz, 1);
    EXPECT_EQ(win32::StandardTimeZoneSecondsWest(), r.west) << r.tz;
  }
}

TEST_F(TimeZoneTest, LocalTimeComesFromTheClockInUse) {
  win32::ManualClock clock(1797470704000LL + 250);  // 2026-12-17 01:25:04.250 UTC, a Thursday
  win32::SetClockForTest(&clock);
  setenv("TZ", "JST-9", 1);
  SYSTEMTIME local;
  GetLocalTime(&local);
  EXPECT_EQ(local.wYear, 2026);
  EXPECT_EQ(local.wMonth, 12);
  EXPECT_EQ(local.wDay, 17);
  EXPECT_EQ(local.wDayOfWeek, 4);
  EXPECT_EQ(local.wHour, 10);
  EXPECT_EQ(local.wMinute, 25);
  EXPECT_EQ(local.wSecond, 4);
  EXPECT_EQ(local.wMilliseconds, 250);
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wHour, 1);

  Sleep(24 * 3600 * 1000u);  // the manual clock moves and returns at once
  GetLocalTime(&local);
  EXPECT_EQ(local.wDay, 18);
  EXPECT_EQ(win32::CurrentUnixTime(), 1797470704LL + 24 * 3600);
}

TEST_F(TimeZoneTest, OneSecondAskedAgainFollowsAChangedTz) {
  // A result remembered by its second alone would give 10 again for UTC0.
  const std::pair<const char*, int> rows[] = {{"JST-9", 10}, {"UTC0", 1}, {"JST-9", 10}};
  for (const auto& [tz, hour] : rows) {
    setenv("TZ", tz, 1);
    EXPECT_EQ(win32::LocalTime(1797470704).tm_hour, hour) << tz;
    EXPECT_EQ(win32::LocalTime(1797470704).tm_hour, hour) << tz << ", asked again";
  }
  EXPECT_EQ(win32::LocalTime(1797470704 + 3600).tm_hour, 11);
}

TEST_F(TimeZoneTest, FileTimes) {
  setenv("TZ", "JST-9", 1);
  FILETIME ft = win32::FileTimeFromUnix(1797470704, 500000000);
  EXPECT_EQ(win32::UnixFromFileTime(ft), 1797470704);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wHour, 1);
  EXPECT_EQ(st.wMilliseconds, 500);
  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wHour, 10);
  EXPECT_EQ(st.wDay, 17);
  // Unix 0 lies 11644473600 s after 1601, which is 0x019DB1DED53E8000 in 100 ns ticks.
  FILETIME epoch = win32::FileTimeFromUnix(0);
  EXPECT_EQ(epoch.dwHighDateTime, 0x019DB1DEu);
  EXPECT_EQ(epoch.dwLowDateTime, 0xD53E8000u);
}

}  // namespace
