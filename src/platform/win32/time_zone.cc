// Time zone and local time. glibc's localtime_r does not notice a changed TZ by itself, and
// `timezone` is valid only after tzset: every use first makes sure the zone was read again since
// TZ's value last changed (and within the last second, for a change of the system's zone file).
// tzset reads the zone file's status each time, so it runs only then, not for every use: the
// common case costs a getenv and two atomic reads, and no lock.
#include "platform/win32/time_zone.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/win32/clock.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in file time
constexpr std::int64_t kFileTimePerSecond = 10000000;

constexpr std::int64_t kZoneFileCheckMs = 1000;

std::mutex tzMutex;  // around tzset and what it sets
// What the zone was last read for: a hash of TZ's value, the steady time of the reading, and
// `timezone` as it then was.
std::atomic<std::size_t> readTz{0};
std::atomic<std::int64_t> readAtMs{INT64_MIN};
std::atomic<long> readTimezone{0};

// The last second made into local time, and the reading of the zone it was made under: most
// callers ask for the current second, many times in it, and glibc converts under a lock of its
// own that every thread shares.
struct LastLocalTime {
  std::int64_t unixTime = INT64_MIN;
  std::size_t tz = 0;
  std::int64_t readAtMs = INT64_MIN;
  std::tm tm{};
};
std::mutex lastLocalMutex;
LastLocalTime lastLocal;

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ReadZoneIfChanged() {
  const char* value = std::getenv("TZ");
  // No TZ and an empty one are read apart by tzset: their hashes differ too.
  const std::size_t tz = value ? std::hash<std::string_view>()(value) + 1 : 0;
  const std::int64_t now = SteadyMs();
  // readAtMs starts at INT64_MIN (never read): the time test is written so that it cannot overflow.
  if (tz == readTz.load(std::memory_order_acquire) &&
      readAtMs.load(std::memory_order_relaxed) > now - kZoneFileCheckMs) {
    return;
  }
  std::lock_guard<std::mutex> lock(tzMutex);
  tzset();
  readTimezone.store(timezone, std::memory_order_relaxed);
  readAtMs.store(now, std::memory_order_relaxed);
  readTz.store(tz, std::memory_order_release);
}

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
  ReadZoneIfChanged();
  return readTimezone.load(std::memory_order_relaxed);
}

std::tm LocalTime(std::int64_t unixTime) {
  ReadZoneIfChanged();
  // Every new reading of the zone (a changed TZ, or the zone file's check once a second) makes
  // the kept second stale.
  const std::size_t tz = readTz.load(std::memory_order_acquire);
  const std::int64_t readAt = readAtMs.load(std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(lastLocalMutex);
    if (lastLocal.unixTime == unixTime && lastLocal.tz == tz && lastLocal.readAtMs == readAt) {
      return lastLocal.tm;
    }
  }
  std::tm tm{};
  std::time_t t = static_cast<std::time_t>(unixTime);
  localtime_r(&t, &tm);  // glibc's own lock keeps it apart from a tzset of another thread
  std::lock_guard<std::mutex> lock(lastLocalMutex);
  lastLocal = LastLocalTime{unixTime, tz, readAt, tm};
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
