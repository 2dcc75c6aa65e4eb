// The calendar of HTTP dates, by arithmetic alone (proleptic Gregorian, GMT), and their preferred
// text: neither the time zone nor the locale of the process changes a result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "text/date_names.h"

namespace date_text {

constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to year-month-day, month 1-12.
constexpr std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The year, month (1-12) and day of `z` days from 1970-01-01.
constexpr void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Two decimal digits of `value` (0-99) at `at`: the fixed-width fields of a date text.
inline void PutTwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// "Sun, 06 Nov 1994 08:49:37 GMT" for `time` in seconds since 1970, at most 63 characters.
inline std::string HttpDate(std::int64_t time) {
  // Divided this way round so that no product can overflow near the ends of the range.
  std::int64_t days = time / 86400;
  std::int64_t secs = time % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::int64_t year = 0;
  int month = 1, day = 1;
  CivilFromDays(days, year, month, day);
  const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  if (year >= 0 && year <= 9999) {
    // Every field has a fixed width here: written directly, as a server writes one per answer.
    const int y = static_cast<int>(year);
    const int hour = static_cast<int>(secs / 3600);
    const int minute = static_cast<int>(secs / 60 % 60);
    const int second = static_cast<int>(secs % 60);
    std::string text = "Www, DD Mmm YYYY HH:MM:SS GMT";
    char* at = text.data();
    for (int i = 0; i < 3; ++i) at[i] = date_names::kDays[weekday][i];
    PutTwoDigits(at + 5, day);
    for (int i = 0; i < 3; ++i) at[8 + i] = date_names::kMonths[month - 1][i];
    PutTwoDigits(at + 12, y / 100);
    PutTwoDigits(at + 14, y % 100);
    PutTwoDigits(at + 17, hour);
    PutTwoDigits(at + 20, minute);
    PutTwoDigits(at + 23, second);
    return text;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04lld %02d:%02d:%02d GMT", date_names::kDays[weekday],
                day, date_names::kMonths[month - 1], static_cast<long long>(year),
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60));
  return out;
}

}  // namespace date_text
