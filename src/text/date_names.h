// The English day and month abbreviations of HTTP dates, log lines and the C run-time's ctime,
// whatever the locale says (strftime's %a and %b would follow it).
#pragma once

#include <string_view>

namespace date_names {

inline constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month (0-11) of its exact abbreviation, letter case included; -1 for any other text.
constexpr int MonthIndex(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) return i;
  }
  return -1;
}

}  // namespace date_names
