// Time texts of the logs: the ctime-form stamp that begins a stamped entry or a trace header, and
// the bracketed date and zone of the access-log prefix. Day and month names are fixed English
// ones (the locale never changes them); the zone is the standard offset in whole hours.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace server {

// The access-log prefix holds at most this many characters (a 128-byte text with its zero).
inline constexpr std::size_t kLogPrefixMax = 127;

// "Thu Dec 17 10:25:04 2026": ctime's form without its line feed, a one-digit day padded with a
// blank ("Thu Dec  3 ...").
std::string CtimeText(const std::tm& local);
// The broken-down local time now, by the clock in use.
std::tm LocalTimeNow();
// The stamp of a stamped entry: the local time now in ctime form and one blank.
std::string LogStamp();

// "+0900] " or "-0500] " for a zone `secondsWest` seconds west of Greenwich: whole hours only,
// so a half-hour zone is cut (-19800 gives "+0500] ").
std::string LogZoneText(long secondsWest);
// "[17/Dec/2026:10:25:04 +0900] "; with logFormat 1 a blank takes the place of the ':' after
// the year.
std::string LogDateText(const std::tm& local, DWORD logFormat, long secondsWest);
// A connection's access-log prefix: the log host, " - - ", then the date and zone of now in the
// zone's standard offset (daylight saving is not applied to the offset, while the time shown is
// the local clock's); cut to kLogPrefixMax characters.
std::string MakeLogPrefix(std::string_view logHost, DWORD logFormat);

}  // namespace server
