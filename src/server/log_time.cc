// Log time texts, formatted from our own name tables: strftime's %a and %b follow the locale, and
// ctime hands out one buffer shared by every thread.
#include "server/log_time.h"

#include <cstdio>

#include "platform/win32/clock.h"
#include "platform/win32/time_zone.h"
#include "text/date_names.h"
#include "text/date_text.h"

namespace server {
namespace {

// Builds the stamp and access-log texts from a broken-down time, each call returning its own
// string. LogStamp and MakeLogPrefix both read the clock through LocalTimeNow; the prefix then
// goes through LogDateText, which ends its text with LogZoneText. A weekday or month out of range
// takes the first name of its table, so no index leaves the arrays.
const char* DayName(int weekday) {
  return date_names::kDays[weekday >= 0 && weekday < 7 ? weekday : 0];
}
const char* MonthName(int month) {
  return date_names::kMonths[month >= 0 && month < 12 ? month : 0];
}

}  // namespace

std::string CtimeText(const std::tm& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", DayName(t.tm_wday),
                MonthName(t.tm_mon), t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return text;
}

std::tm LocalTimeNow() { return win32::LocalTime(win32::CurrentUnixTime()); }

std::string LogStamp() { return CtimeText(LocalTimeNow()) + ' '; }

std::string LogZoneText(long secondsWest) {
  // Dividing before negating keeps even the lowest long from overflowing; the result is never
  // negative.
  const long hours = secondsWest <= 0 ? -(secondsWest / 3600) : secondsWest / 3600;
  if (hours < 100) {
    std::string text = "+HH00] ";
    // The sign comes from the seconds, not the hours: 1800 gives "-0000] ", while 0 keeps the '+'.
    if (secondsWest > 0) text[0] = '-';
    date_text::PutTwoDigits(&text[1], static_cast<int>(hours));
    return text;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%c%02ld00] ", secondsWest > 0 ? '-' : '+', hours);
  return text;
}

std::string LogDateText(const std::tm& t, DWORD logFormat, long secondsWest) {
  const int year = t.tm_year + 1900;
  auto twoDigits = [](int value) { return value >= 0 && value < 100; };
  // The month needs no check here, since MonthName replaces a bad one.
  if (year >= 1000 && year <= 9999 && twoDigits(t.tm_mday) && twoDigits(t.tm_hour) &&
      twoDigits(t.tm_min) && twoDigits(t.tm_sec)) {
    // Every field has a fixed width: written directly, as every connection makes one.
    std::string text = "[DD/Mmm/YYYY:HH:MM:SS ";
    date_text::PutTwoDigits(&text[1], t.tm_mday);
    const char* month = MonthName(t.tm_mon);
    for (int i = 0; i < 3; ++i) text[4 + i] = month[i];
    // 2026 is written as 20 at offset 8 and 26 at offset 10.
    date_text::PutTwoDigits(&text[8], year / 100);
    date_text::PutTwoDigits(&text[10], year % 100);
    if (logFormat == 1) text[12] = ' ';
    date_text::PutTwoDigits(&text[13], t.tm_hour);
    date_text::PutTwoDigits(&text[16], t.tm_min);
    date_text::PutTwoDigits(&text[19], t.tm_sec);
    return text + LogZoneText(secondsWest);
  }
  char text[80];
  std::snprintf(text, sizeof text, "[%02d/%s/%d%c%02d:%02d:%02d ", t.tm_mday, MonthName(t.tm_mon),
                year, logFormat == 1 ? ' ' : ':', t.tm_hour, t.tm_min, t.tm_sec);
  return text + LogZoneText(secondsWest);
}

std::string MakeLogPrefix(std::string_view logHost, DWORD logFormat) {
  std::string prefix(logHost);
  prefix += " - - ";
  prefix += LogDateText(LocalTimeNow(), logFormat, win32::StandardTimeZoneSecondsWest());
  // The usual date and zone take 29 characters and " - - " 5, so a host beyond 93 costs the zone
  // its end.
  if (prefix.size() > kLogPrefixMax) prefix.resize(kLogPrefixMax);
  return prefix;
}

}  // namespace server
