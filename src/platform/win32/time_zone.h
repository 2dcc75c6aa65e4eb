// Local time and the time zone: GetLocalTime / GetSystemTime (SYSTEMTIME from the clock in use),
// file times to local and broken-down time, and the zone's standard offset that the access log
// prints. Linux: tzset, glibc's `timezone`, localtime_r, gmtime_r.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/win32/win32_errors.h"
#include "platform/win32/win_types.h"

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// Shifts a UTC file time by the local offset in force at that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);

namespace win32 {

// Seconds west of UTC of the zone's standard (not summer) time: from TZ when it is set, else the
// system's zone (/etc/localtime). "JST-9" gives -32400, "EST5EDT" 18000 in every season.
long StandardTimeZoneSecondsWest();

// Broken-down local time of seconds since 1970, after re-reading TZ.
std::tm LocalTime(std::int64_t unixTime);

// Seconds since 1970 <-> FILETIME (100-ns units since 1601).
FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0);
std::int64_t UnixFromFileTime(const FILETIME& fileTime);

// SYSTEMTIME of a broken-down time (milliseconds given apart).
SYSTEMTIME SystemTimeFromTm(const std::tm& tm, WORD milliseconds);

}  // namespace win32
