// HTTP date formatting and parsing over a proleptic Gregorian calendar of our own (days counted
// from 1970-01-01), so that out-of-range fields carry exactly and no libc time call is involved.

#include "http_text/http_date.h"

#include <algorithm>

#include "platform/win32/time_zone.h"
#include "text/date_names.h"
#include "text/date_text.h"

namespace http_text {
namespace {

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

std::string FormatHeaderDate(std::int64_t time) { return date_text::HttpDate(time); }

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
  const std::int64_t days = date_text::DaysFromCivil(year, month + 1, 1) + f.day - 1;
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
