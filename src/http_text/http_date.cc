// HTTP date formatting and parsing over a proleptic Gregorian calendar of our own (days counted
// from 1970-01-01), so that out-of-range fields carry exactly and no libc time call is involved.

#include "http_text/http_date.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/time_zone.h"
#include "text/date_names.h"

namespace http_text {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to year-month-day, month 1-12 (the civil-from-days inverse below).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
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

// A cursor that reads the way sscanf reads "%2d %9s %4d %2d:%2d:%2d" in the C locale: numbers
// and words skip leading white space, a width counts the sign, a literal must match at once.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  bool Number(int width, int& value) {
    SkipSpace();
    std::size_t i = pos_;
    bool negative = false;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) {
      negative = text_[i] == '-';
      ++i;
    }
    int digits = 0;
    int v = 0;
    while (i < text_.size() && static_cast<int>(i - pos_) < width && IsDigit(text_[i])) {
      v = v * 10 + (text_[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return false;
    pos_ = i;
    value = negative ? -v : v;
    return true;
  }

  bool Word(std::size_t width, std::string& word) {
    SkipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < width && !IsSpace(text_[pos_])) ++pos_;
    word.assign(text_.substr(start, pos_ - start));
    return pos_ > start;
  }

  bool Literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct DateFields {
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::string month;
  bool dayRead = false;
};

// "06 Nov 1994 08:49:37": each field read in turn until the first that does not match.
void ReadRfcFields(FieldReader& r, DateFields& f) {
  if (!(f.dayRead = r.Number(2, f.day))) return;
  if (!r.Word(9, f.month)) return;
  if (!r.Number(4, f.year)) return;
  if (!r.Number(2, f.hour) || !r.Literal(':')) return;
  if (!r.Number(2, f.minute) || !r.Literal(':')) return;
  r.Number(2, f.second);
}

// "Sun Nov  6 08:49:37 1994": the day name is skipped by the caller.
void ReadAsctimeFields(FieldReader& r, DateFields& f) {
  if (!r.Word(9, f.month)) return;
  if (!(f.dayRead = r.Number(2, f.day))) return;
  if (!r.Number(2, f.hour) || !r.Literal(':')) return;
  if (!r.Number(2, f.minute) || !r.Literal(':')) return;
  if (!r.Number(2, f.second)) return;
  r.Number(4, f.year);
}

}  // namespace

std::string FormatHeaderDate(std::int64_t time) {
  // Divided this way round so that no product can overflow near the ends of the range.
  std::int64_t days = time / 86400;
  std::int64_t secs = time % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::int64_t year;
  int month, day;
  CivilFromDays(days, year, month, day);
  const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04lld %02d:%02d:%02d GMT", date_names::kDays[weekday], day,
                date_names::kMonths[month - 1], static_cast<long long>(year),
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60));
  return out;
}

std::int64_t ParseHeaderDate(std::string_view line) {
  // The RFC 850 form ("Sunday, 06-Nov-94 ...") reads like the RFC 1123 form once its dashes are
  // blanks.
  std::string text(line.substr(0, std::min(line.find('\0'), std::size_t{1023})));
  for (char& c : text) {
    if (c == '-') c = ' ';
  }
  const std::size_t colon = text.find(':');
  std::string_view rest =
      colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);

  DateFields f;
  const std::size_t comma = rest.find(',');
  if (comma != std::string_view::npos) {
    FieldReader r(rest.substr(comma + 1));
    ReadRfcFields(r, f);
  } else if (!rest.empty() && FieldReader::IsLetter(rest.front())) {
    FieldReader r(rest);
    std::string dayName;
    r.Word(rest.size(), dayName);
    ReadAsctimeFields(r, f);
  } else {
    FieldReader r(rest);
    ReadRfcFields(r, f);
  }
  if (!f.dayRead) return 0;

  std::int64_t year = f.year < 90 ? 2000 + f.year : f.year <= 99 ? 1900 + f.year : f.year;
  int month = date_names::MonthIndex(f.month);
  if (month < 0) month = 12;  // an unknown name is the month after December
  year += month / 12;
  month %= 12;
  const std::int64_t days = DaysFromCivil(year, month + 1, 1) + f.day - 1;
  return days * 86400 + std::int64_t{f.hour} * 3600 + std::int64_t{f.minute} * 60 + f.second;
}

namespace {
// The FILETIME of 1970-01-01 00:00:00 UTC, and the units per second.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;
constexpr std::uint64_t kFileTimeUnits = 10000000ULL;
}  // namespace

std::int64_t FileTimeToUnixTime(const FILETIME& fileTime) {
  const std::uint64_t ft =
      (std::uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
  if (ft < kUnixEpochFileTime) return 0;
  return static_cast<std::int64_t>((ft - kUnixEpochFileTime) / kFileTimeUnits);
}

FILETIME UnixTimeToFileTime(std::int64_t time) {
  constexpr std::int64_t kFirst = -static_cast<std::int64_t>(kUnixEpochFileTime / kFileTimeUnits);
  constexpr std::int64_t kLast =
      static_cast<std::int64_t>((~std::uint64_t{0} - kUnixEpochFileTime) / kFileTimeUnits);
  std::uint64_t ft = 0;
  if (time >= kLast) {
    ft = ~std::uint64_t{0};
  } else if (time > kFirst) {
    ft = static_cast<std::uint64_t>(time - kFirst) * kFileTimeUnits;
  }
  return FILETIME{static_cast<DWORD>(ft & 0xFFFFFFFFu), static_cast<DWORD>(ft >> 32)};
}

}  // namespace http_text
