// HTTP dates in both directions and the conversion of Windows file times, all in GMT by our own
// calendar arithmetic: neither the time zone nor the locale of the process changes a result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace http_text {

// "Sun, 06 Nov 1994 08:49:37 GMT" for `time` in seconds since 1970, English names, at most 63
// characters (the 64-byte buffer of its callers with its zero byte).
std::string FormatHeaderDate(std::int64_t time);

// Reads the date of a whole header line ("If-Modified-Since: ...", name and colon included) in
// the RFC 1123, RFC 850 or asctime form; returns seconds since 1970. Quirks that callers rely on:
// two-digit years 00-89 are 2000-2089, 90-99 are 1990-1999; an unknown month name counts as the
// month after December; fields the text does not supply count as 0 and values out of range carry
// into the next unit (day 0 is the last day of the month before). A line in which not even the
// day of the month can be read holds no date: 0.
std::int64_t ParseHeaderDate(std::string_view line);

// 100-nanosecond units since 1601 to seconds since 1970; times before 1970 give 0.
std::int64_t FileTimeToUnixTime(const FILETIME& fileTime);
// The inverse, clamped to what a FILETIME can hold.
FILETIME UnixTimeToFileTime(std::int64_t time);

}  // namespace http_text
