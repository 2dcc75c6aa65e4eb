// HTTP dates written and read (RFC 1123, RFC 850, asctime), and FTP's MDTM times.
#include "libs/torlan/http_dates.h"

#include <cstdio>
#include <cstring>

#include "text/date_names.h"
#include "text/date_text.h"

namespace torlan {
namespace {

// The month of the first three letters of `name`.
int MonthIndex(const char* name) {
  return date_names::MonthIndex(std::string_view(name, strnlen(name, 3)));
}

// `month` counts from 0. A field out of range gives 0, the same answer the parsers give for
// unreadable text; second 60 is let through for leap seconds.
std::time_t FromFields(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1970 || month < 0 || month > 11 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60)
    return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm takes the fields as UTC, whatever the local time zone, and carries excess days over: 30
  // February 1995 becomes 2 March.
  return timegm(&tm);
}

}  // namespace

std::string FormatHttpDate(std::time_t t) { return date_text::HttpDate(t); }

std::time_t ParseHttpDate(std::string_view text) {
  // sscanf needs a closing zero, which a string_view need not have; the copy adds it and bounds
  // the scan to 100 bytes.
  const std::string s(text.substr(0, 100));
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // A comma marks the two forms with a weekday in front, which is skipped unchecked. The dashed
  // form fails the first pattern at the year, so the second one reads it afresh.
  const char* comma = std::strchr(s.c_str(), ',');
  if (comma != nullptr) {
    // "Sun, 06 Nov 1994 08:49:37 GMT" or "Sunday, 06-Nov-94 08:49:37 GMT"
    if (std::sscanf(comma + 1, " %d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) == 6 ||
        std::sscanf(comma + 1, " %d-%3s-%d %d:%d:%d", &day, month, &year, &hour, &minute, &second) == 6) {
      // Two-digit years turn at 70: 94 gives 1994, 70 gives 1970 and 69 gives 2069.
      if (year < 100) year += year < 70 ? 2000 : 1900;
      return FromFields(year, MonthIndex(month), day, hour, minute, second);
    }
    return 0;
  }
  // "Sun Nov  6 08:49:37 1994"
  char weekday[4] = {};
  if (std::sscanf(s.c_str(), "%3s %3s %d %d:%d:%d %d", weekday, month, &day, &hour, &minute, &second, &year) == 7)
    return FromFields(year, MonthIndex(month), day, hour, minute, second);
  return 0;
}

std::time_t ParseFtpTime(std::string_view text) {
  if (text.size() < 14) return 0;
  int f[6] = {};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  std::size_t at = 0;
  // Cuts the digits by width: "19941106084937" gives 1994, 11, 6, 8, 49, 37. The month then drops
  // by one for FromFields.
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < widths[i]; ++k, ++at) {
      if (text[at] < '0' || text[at] > '9') return 0;
      f[i] = f[i] * 10 + (text[at] - '0');
    }
  }
  return FromFields(f[0], f[1] - 1, f[2], f[3], f[4], f[5]);
}

}  // namespace torlan
