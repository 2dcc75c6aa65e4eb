// The shared text steps: ASCII letter case that leaves other bytes alone, blanks, hexadecimal
// digits, base64 with its bound, the month names of dates and the calendar of HTTP dates.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/ascii.h"
#include "text/base64.h"
#include "text/date_names.h"
#include "text/date_text.h"

namespace {

TEST(Ascii, CaseBlanksAndHexDigits) {
  EXPECT_TRUE(ascii::EqualsIgnoringCase("Keep-Alive", "keep-ALIVE"));
  EXPECT_FALSE(ascii::EqualsIgnoringCase("close", "closed"));
  // Only ASCII letters fold: no locale turns a byte of another code into a letter.
  EXPECT_EQ(ascii::Lower('\xC4'), '\xC4');
  EXPECT_EQ(ascii::Upper('\xE4'), '\xE4');
  EXPECT_FALSE(ascii::EqualsIgnoringCase("\xC4", "\xE4"));
  EXPECT_EQ(ascii::Lowered("PerlIS.DLL \xC4"), "perlis.dll \xC4");
  EXPECT_TRUE(ascii::StartsWithIgnoringCase("HTTP://host/", "http://"));
  EXPECT_FALSE(ascii::StartsWithIgnoringCase("http", "http://"));
  EXPECT_EQ(ascii::TrimBlanks(" \t identity\t "), "identity");
  EXPECT_EQ(ascii::TrimBlanks(" \t "), "");
  EXPECT_EQ(ascii::TrimBlanks("\r\nx\r\n"), "\r\nx\r\n") << "line ends are no blanks";
  const struct {
    char c;
    int value;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}};
  for (const auto& d : digits) EXPECT_EQ(ascii::HexValue(d.c), d.value) << d.c;
  EXPECT_EQ(ascii::kUpperHexDigits[0xA], 'A');
}

TEST(Base64, DecodesUpToTheAlphabetsEndAndItsBound) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"YWxpY2U6c2VjcmV0", "alice:secret"},
      {"YQ==", "a"},         // padding ends it
      {"YWI", "ab"},         // so does the end of the token
      {"YWJj!ZGVm", "abc"},  // and the first character outside the alphabet
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base64::Decode(c.text), c.bytes) << c.text;
  EXPECT_EQ(base64::Decode(std::string(4000, 'Q'), 3).size(), 3u);
  EXPECT_EQ(base64::Decode("YWxpY2U6c2VjcmV0", 5), "alice");
}

TEST(DateNames, MonthsAreExactAbbreviations) {
  EXPECT_EQ(date_names::MonthIndex("Jan"), 0);
  EXPECT_EQ(date_names::MonthIndex("Dec"), 11);
  EXPECT_EQ(date_names::MonthIndex("dec"), -1);
  EXPECT_EQ(date_names::MonthIndex("December"), -1);
  EXPECT_STREQ(date_names::kDays[0], "Sun");
}

TEST(DateText, HttpDatesByTheCalendarAlone) {
  const struct {
    std::int64_t time;
    const char* text;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},  // a leap day of a year divisible by 400
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},         // before 1970 the division rounds down
      {-30625844033, "Thu, 04 Jul 0999 05:06:07 GMT"},  // a short year keeps four digits
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {253402300800, "Sat, 01 Jan 10000 00:00:00 GMT"},  // and a longer one all of its own
  };
  for (const auto& c : cases) EXPECT_EQ(date_text::HttpDate(c.time), c.text) << c.time;
  std::int64_t year = 0;
  int month = 0, day = 0;
  date_text::CivilFromDays(date_text::DaysFromCivil(2100, 3, 1), year, month, day);
  EXPECT_EQ(year * 10000 + month * 100 + day, 21000301) << "2100 is no leap year";
}

}  // namespace
