// RotateLog, the rotated names and the date of a log's first entry.
#include "shell/log_rotation.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/time_zone.h"
#include "platform/win32/win32_errors.h"
#include "text/date_names.h"

namespace shell {
namespace {

// 1-12, or 0 for a text that is no month.
int MonthNumber(std::string_view name) { return date_names::MonthIndex(name) + 1; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Blank-separated fields, as a scanf of "%s" fields reads them.
std::vector<std::string_view> Fields(std::string_view line, std::size_t wanted) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (fields.size() < wanted) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A decimal number at the start of text (after blanks, as %d reads it); false without digits.
bool LeadingNumber(std::string_view text, int& number) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = i;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  if (i == digits) return false;
  number = static_cast<int>(negative ? -value : value);
  return true;
}

bool SetDate(SYSTEMTIME& date, std::string_view month, int day, int year) {
  int m = MonthNumber(month);
  if (m == 0) return false;
  date = SYSTEMTIME{};
  date.wYear = static_cast<WORD>(year);
  date.wMonth = static_cast<WORD>(m);
  date.wDay = static_cast<WORD>(day);
  return true;
}

bool DateFromFields(std::string_view line, std::size_t count, std::size_t month,
                    SYSTEMTIME& date) {
  std::vector<std::string_view> f = Fields(line, count);
  int day = 0, year = 0;
  if (f.size() < count || !LeadingNumber(f[month + 1], day) || !LeadingNumber(f[count - 1], year)) {
    return false;
  }
  return SetDate(date, f[month], day, year);
}

}  // namespace

const char* RotationModeAtStart(DWORD logClear) {
  switch (logClear) {
    case 110: return "every";
    case 112: return "mon";
    case 113: return "day";
    default: return nullptr;
  }
}

std::string RotatedName(const std::string& path, const char* mode, const SYSTEMTIME& date,
                        int counter) {
  char text[32];
  if (std::strcmp(mode, "mon") == 0) {
    std::snprintf(text, sizeof text, "%d%02d", date.wYear, date.wMonth);
  } else {
    std::snprintf(text, sizeof text, "%d%02d%02d", date.wYear, date.wMonth, date.wDay);
  }
  std::string dateText = text;
  if (counter > 0) {
    std::snprintf(text, sizeof text, ".%02d", counter);
    dateText += text;
  }
  // The first '.' of the file's own name: a '.' in a folder name must not move the file into
  // another folder.
  std::size_t slash = path.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.find('.', nameStart);
  if (dot == std::string::npos) return path + "." + dateText;
  return path.substr(0, dot) + "." + dateText + path.substr(dot);
}

bool ReadLogDate(const std::string& firstBytes, SYSTEMTIME& date) {
  std::string_view line(firstBytes);
  line = line.substr(0, line.find('\n'));
  if (line.empty()) return false;
  // Trace entry: marker, socket field, then a ctime stamp.
  if (line[0] == '<' || line[0] == '>') return DateFromFields(line, 7, 3, date);
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  if (blank + 1 < line.size() && line[blank + 1] == '-') {
    // Common log: "host - - [17/Dec/2026:10:25:04 +0900]" (or a blank after the year).
    std::size_t open = line.find('[');
    if (open == std::string_view::npos) return false;
    int day = 0, year = 0;
    if (!LeadingNumber(line.substr(open + 1), day)) return false;
    std::size_t slash = line.find('/', open);
    if (slash == std::string_view::npos) return false;
    std::size_t next = line.find('/', slash + 1);
    if (next == std::string_view::npos) return false;
    if (!LeadingNumber(line.substr(next + 1), year)) return false;
    return SetDate(date, line.substr(slash + 1, next - slash - 1), day, year);
  }
  // A stamped entry: "Thu Dec 17 10:25:04 2026 ...".
  return DateFromFields(line, 5, 1, date);
}

void RotateLogs(const Settings& s, const char* mode, const SYSTEMTIME& now,
                const RotateLogFn& rotate) {
  rotate(s.LogPathCommon, mode, now);
  if (s.LogPathProxy != s.LogPathCommon) rotate(s.LogPathProxy, mode, now);
  for (const std::string* path : {&s.LogPathErrors, &s.CacheLogFile, &s.LogPathGateway,
                                  &s.LogPathReferer, &s.LogPathUa, &s.LogPathProcess,
                                  &s.LogPathISAPI, &s.LogPathTrace, &s.LogPathSocks}) {
    rotate(*path, mode, now);
  }
}

namespace {
std::atomic<BeforeLogMove> beforeLogMove{nullptr};
}  // namespace

void SetBeforeLogMove(BeforeLogMove hook) { beforeLogMove.store(hook); }

bool RotateLog(const std::string& path, const char* mode, const SYSTEMTIME& now) {
  if (BeforeLogMove hook = beforeLogMove.load()) hook(path);
  // Open the log with read sharing; a writer holding it exclusively is waited for.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(20);
  }
  if (file == INVALID_HANDLE_VALUE) return true;

  // The date of its first entry, else of its creation.
  std::string first(8191, '\0');
  DWORD got = 0;
  if (!ReadFile(file, first.data(), static_cast<DWORD>(first.size()), &got, nullptr)) got = 0;
  first.resize(got);
  SYSTEMTIME date{};
  if (!ReadLogDate(first, date)) {
    FILETIME created{}, local{};
    if (GetFileTime(file, &created, nullptr, nullptr) &&
        FileTimeToLocalFileTime(&created, &local)) {
      FileTimeToSystemTime(&local, &date);
    }
  }
  CloseHandle(file);

  // Rotate only when the period asks for it.
  bool monthly = std::strcmp(mode, "mon") == 0;
  if (monthly) {
    if (date.wYear == now.wYear && date.wMonth == now.wMonth) return true;
  } else if (std::strcmp(mode, "day") == 0) {
    if (date.wYear == now.wYear && date.wMonth == now.wMonth && date.wDay == now.wDay) return true;
  } else if (std::strcmp(mode, "every") != 0) {
    return true;
  }

  // The first free name; the move never replaces a file.
  for (int counter = 0; counter <= 99; ++counter) {
    std::string target = RotatedName(path, mode, date, counter);
    if (GetFileAttributes(target.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    for (int failures = 0; failures < 100; ++failures) {
      if (MoveFile(path.c_str(), target.c_str())) return true;
      Sleep(monthly ? 15 : 10);
    }
    return false;
  }
  return false;
}

}  // namespace shell
