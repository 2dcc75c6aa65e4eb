// HTTP dates: the formatter in every season and calendar corner, the parser's three forms, its
// two-digit years and carry-over, garbage and overlong lines; file time conversions.

#include "http_text/http_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>

namespace http_text {
namespace {

// Sets TZ for one scope, so that a formatter that asked the C library for local time would show.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(HttpDate, FormatIsGmtWithEnglishNames) {
  ScopedTimeZone tz("JST-9");
  struct Row {
    std::int64_t time;
    const char* text;
  };
  const Row rows[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {825552000, "Thu, 29 Feb 1996 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},   // 2000 is a leap year
      {4107456000, "Sun, 28 Feb 2100 00:00:00 GMT"},  // 2100 is not: 1 March follows
      {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
      {94694399, "Sun, 31 Dec 1972 23:59:59 GMT"},
      {2147483647, "Tue, 19 Jan 2038 03:14:07 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const Row& row : rows) EXPECT_EQ(FormatHeaderDate(row.time), row.text) << row.time;
}

TEST(HttpDate, SummerStaysGmt) {
  ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(FormatHeaderDate(1625140800), "Thu, 01 Jul 2021 12:00:00 GMT");
  EXPECT_EQ(ParseHeaderDate("Date: Thu, 01 Jul 2021 12:00:00 GMT"), 1625140800);
}

TEST(HttpDate, FormatFitsItsBufferAtTheEnds) {
  for (std::int64_t t : {std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_LT(FormatHeaderDate(t).size(), 64u) << t;
  }
}

TEST(HttpDate, ParseForms) {
  struct Row {
    const char* line;
    std::int64_t time;
  };
  const Row rows[] = {
      // One moment in the RFC 1123, RFC 850 and asctime forms.
      {"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"If-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"If-Modified-Since: Sun Nov  6 08:49:37 1994", 784111777},
      {"If-Modified-Since:\t Sun, 06 Nov 1994 08:49:37 GMT; length=3012", 784111777},
      {"if-modified-since:Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"If-Modified-Since: 06 Nov 1994 08:49:37 GMT", 784111777},  // no day name
      // Two-digit years: 00-89 are 2000-2089, 90-99 are 1990-1999.
      {"D: Monday, 01-Jan-01 00:00:00 GMT", 978307200},
      {"D: Sunday, 01-Jan-95 00:00:00 GMT", 788918400},
      {"D: Fri, 31 Dec 99 00:00:00 GMT", 946598400},
      {"D: Sat, 01 Jan 89 00:00:00 GMT", 3755376000},
      {"D: Mon, 01 Jan 90 00:00:00 GMT", 631152000},
      {"D: Sun, 29 Feb 2004 00:00:00 GMT", 1078012800},
      // Fields missing at the end count as 0.
      {"D: Sun, 06 Nov 1994", 784080000},
      {"D: Sun, 06 Nov 1994 08:49", 784111740},
      // Out-of-range values carry over; an unknown or differently cased month is the 13th.
      {"D: Thu, 00 Jan 2004 00:00:00 GMT", 1072828800},   // day 0: 31 December 2003
      {"D: Sun, 00 Mar 2004 00:00:00 GMT", 1078012800},   // day 0 of March: 29 February
      {"D: Wed, 01 Foo 2003 00:00:00 GMT", 1072915200},   // 1 January 2004
      {"D: Wed, 01 nov 2003 00:00:00 GMT", 1072915200},
      {"D: Wed, 01 November 2003 00:00:00 GMT", 1072915200},
      {"D: Thu, 31 Jun 2021 00:00:00 GMT", 1625097600},   // 1 July
      {"D: Sat, 01 Jan 2021 24:00:00 GMT", 1609545600},   // 2 January
      {"D: Sat, 01 Jan 2021 23:59:60 GMT", 1609545600},
      // A dash is a blank: "-1" reads as day 1 with no month, year 2000: 1 January 2001.
      {"Expires: -1", 978307200},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseHeaderDate(row.line), row.time) << row.line;
}

TEST(HttpDate, LinesWithoutADayHaveNoDate) {
  const char* lines[] = {"",
                         "If-Modified-Since",
                         "If-Modified-Since:",
                         "If-Modified-Since: ",
                         "If-Modified-Since: garbage",
                         "If-Modified-Since: foo bar",
                         "If-Modified-Since: ,,,",
                         "If-Modified-Since: Sun, ",
                         "If-Modified-Since: Sun, Nov 06 1994"};
  for (const char* line : lines) EXPECT_EQ(ParseHeaderDate(line), 0) << '"' << line << '"';
}

TEST(HttpDate, LongLinesAreReadOnlyToTheirLimit) {
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  EXPECT_EQ(ParseHeaderDate("D: " + date + std::string(2000, 'x')), 784111777);
  // 1023 characters are read: a date that begins after them is not seen.
  EXPECT_EQ(ParseHeaderDate("D:" + std::string(1021, ' ') + date), 0);
  EXPECT_EQ(ParseHeaderDate("D:" + std::string(1020, ' ') + date), 0);  // "S" only: no day
  EXPECT_EQ(ParseHeaderDate("D:" + std::string(2000, ' ')), 0);
  EXPECT_EQ(ParseHeaderDate(std::string(2000, ',')), 0);
}

TEST(HttpDate, ParseReadsWhatFormatWrites) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> times(0, 253402300799);
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t t = times(random);
    ASSERT_EQ(ParseHeaderDate("Last-Modified: " + FormatHeaderDate(t)), t) << FormatHeaderDate(t);
  }
}

TEST(HttpDate, GarbageNeverBreaksTheParser) {
  std::mt19937 random(11);
  const std::string alphabet = "0123456789 :-,+\tJanFebNovGMTSun\x81\xFF";
  for (int i = 0; i < 20000; ++i) {
    std::string line(random() % 80, ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    ParseHeaderDate(line);
  }
}

FILETIME Ft(std::uint64_t v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFF), static_cast<DWORD>(v >> 32)};
}
std::uint64_t Value(const FILETIME& ft) {
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

TEST(HttpDate, FileTimes) {
  constexpr std::uint64_t kEpoch = 116444736000000000ULL;
  struct Row {
    std::uint64_t fileTime;
    std::int64_t unixTime;
  };
  const Row rows[] = {
      {kEpoch, 0},
      {kEpoch + 9999999, 0},
      {kEpoch + 10000000, 1},
      {kEpoch - 1, 0},  // before 1970: never negative
      {0, 0},
      {kEpoch + 7841117770000000ULL, 784111777},
      {kEpoch + (std::uint64_t{1} << 32) * 10000000ULL, std::int64_t{1} << 32},
      {~std::uint64_t{0}, static_cast<std::int64_t>((~std::uint64_t{0} - kEpoch) / 10000000)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FileTimeToUnixTime(Ft(row.fileTime)), row.unixTime) << row.fileTime;
  }
  EXPECT_EQ(Value(UnixTimeToFileTime(784111777)), kEpoch + 7841117770000000ULL);
  EXPECT_EQ(Value(UnixTimeToFileTime(-11644473600)), 0u);  // 1601-01-01
  EXPECT_EQ(Value(UnixTimeToFileTime(-11644473601)), 0u);
  EXPECT_EQ(Value(UnixTimeToFileTime(-1)), kEpoch - 10000000);
  EXPECT_EQ(Value(UnixTimeToFileTime(std::numeric_limits<std::int64_t>::max())), ~std::uint64_t{0});
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1}, std::int64_t{784111777},
                         std::int64_t{1} << 40}) {
    EXPECT_EQ(FileTimeToUnixTime(UnixTimeToFileTime(t)), t);
  }
}

}  // namespace
}  // namespace http_text
