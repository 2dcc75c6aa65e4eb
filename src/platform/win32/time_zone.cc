// Time zone and local time. tzset is called before every use: glibc's localtime_r does not notice
// a changed TZ by itself, and `timezone` is valid only after tzset.
#include "platform/win32/time_zone.h"

#include <mutex>

#include "platform/win32/clock.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in file time
constexpr std::int64_t kFileTimePerSecond = 10000000;

std::mutex tzMutex;

std::int64_t FileTimeValue(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                   ft.dwLowDateTime);
}

FILETIME FileTimeOfValue(std::int64_t value) {
  auto v = static_cast<std::uint64_t>(value);
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFF), static_cast<DWORD>(v >> 32)};
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

long StandardTimeZoneSecondsWest() {
  std::lock_guard<std::mutex> lock(tzMutex);
  tzset();
  return timezone;
}

std::tm LocalTime(std::int64_t unixTime) {
  std::tm tm{};
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::lock_guard<std::mutex> lock(tzMutex);
  tzset();
  localtime_r(&t, &tm);
  return tm;
}

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  return FileTimeOfValue(seconds * kFileTimePerSecond + nanoseconds / 100 + kFileTimeUnixEpoch);
}

std::int64_t UnixFromFileTime(const FILETIME& fileTime) {
  return FloorDiv(FileTimeValue(fileTime) - kFileTimeUnixEpoch, kFileTimePerSecond);
}

SYSTEMTIME SystemTimeFromTm(const std::tm& tm, WORD milliseconds) {
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  st.wMilliseconds = milliseconds;
  return st;
}

}  // namespace win32

void GetLocalTime(SYSTEMTIME* time) {
  std::int64_t ms = win32::CurrentClock().NowMs();
  std::int64_t seconds = win32::FloorDiv(ms, 1000);
  *time =
      win32::SystemTimeFromTm(win32::LocalTime(seconds), static_cast<WORD>(ms - seconds * 1000));
}

void GetSystemTime(SYSTEMTIME* time) {
  std::int64_t ms = win32::CurrentClock().NowMs();
  std::int64_t seconds = win32::FloorDiv(ms, 1000);
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  *time = win32::SystemTimeFromTm(tm, static_cast<WORD>(ms - seconds * 1000));
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) {
    return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::int64_t value = win32::FileTimeValue(*fileTime);
  if (value < 0) return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::int64_t units = value - win32::kFileTimeUnixEpoch;
  std::int64_t seconds = win32::FloorDiv(units, win32::kFileTimePerSecond);
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto ms = static_cast<WORD>((units - seconds * win32::kFileTimePerSecond) / 10000);
  *systemTime = win32::SystemTimeFromTm(tm, ms);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) {
    return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::int64_t value = win32::FileTimeValue(*fileTime);
  std::tm local = win32::LocalTime(win32::UnixFromFileTime(*fileTime));
  *localFileTime = win32::FileTimeOfValue(value + static_cast<std::int64_t>(local.tm_gmtoff) *
                                                      win32::kFileTimePerSecond);
  return TRUE;
}
