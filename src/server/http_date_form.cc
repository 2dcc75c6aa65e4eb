// The three forms of an HTTP date.
#include "server/http_date_form.h"

#include "text/ascii.h"
#include "text/date_names.h"

namespace server {
namespace {

// Decides whether a text is, as a whole, an HTTP date in one of three layouts. IsHttpDate trims
// blanks and tabs, then tries the layouts in turn, each with a fresh Reader whose calls consume
// the text from the left and so must follow the layout's order. A mismatch sets a flag that no
// later call clears, which lets a layout test it once, through Done, before DayExists checks the
// calendar. The weekday has to be a known name but is not compared with the date.
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Reads the text left to right; every step that does not match leaves `ok` false for good.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Consumes the first listed name that the rest begins with and returns its index, or -1 on
  // failure.
  template <std::size_t N>
  int Name(const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N && ok_; ++i) {
      const std::string_view name = names[i];
      if (ascii::EqualsIgnoringCase(text_.substr(0, name.size()), name)) {
        text_.remove_prefix(name.size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return -1;
  }
  void Literal(std::string_view literal) {
    if (!ok_ || text_.substr(0, literal.size()) != literal) {
      ok_ = false;
      return;
    }
    text_.remove_prefix(literal.size());
  }
  // Exactly `digits` decimal digits.
  int Number(int digits) {
    int n = 0;
    for (int i = 0; i < digits; ++i) {
      if (!ok_ || text_.empty() || text_.front() < '0' || text_.front() > '9') {
        ok_ = false;
        return 0;
      }
      n = n * 10 + (text_.front() - '0');
      text_.remove_prefix(1);
    }
    return n;
  }
  // "hh:mm:ss" of a time that exists (a leap second included).
  void TimeOfDay() {
    const int hour = Number(2);
    Literal(":");
    const int minute = Number(2);
    Literal(":");
    const int second = Number(2);
    // Two digits allow up to 99, so the ranges are checked here: 23:59:60 passes, 24:00:00 does
    // not.
    if (hour > 23 || minute > 59 || second > 60) ok_ = false;
  }
  bool Done() const { return ok_ && text_.empty(); }
  bool StartsWith(char c) const { return !text_.empty() && text_.front() == c; }

 private:
  std::string_view text_;
  bool ok_ = true;
};

bool DayExists(int day, int month, int year) {
  static constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month counts from 0, so 1 is February: day 29 passes for 2000 but not for 1900, which 400
  // does not divide.
  return day >= 1 && day <= kLength[month] + (month == 1 && leap ? 1 : 0);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool IsPreferredForm(std::string_view text) {
  Reader r(text);
  r.Name(date_names::kDays);
  r.Literal(", ");
  const int day = r.Number(2);
  r.Literal(" ");
  const int month = r.Name(date_names::kMonths);
  r.Literal(" ");
  const int year = r.Number(4);
  r.Literal(" ");
  r.TimeOfDay();
  r.Literal(" GMT");
  // Done must come first: after a failed read the month can be -1, which DayExists would use as an
  // array index.
  return r.Done() && DayExists(day, month, year);
}

// "Sunday, 06-Nov-94 08:49:37 GMT". The date reader takes a two-digit year 00-89 as 2000-2089 and
// 90-99 as 1990-1999, which have the leap years of 2000 + the two digits.
bool IsObsoleteForm(std::string_view text) {
  Reader r(text);
  r.Name(kLongDays);
  r.Literal(", ");
  const int day = r.Number(2);
  r.Literal("-");
  const int month = r.Name(date_names::kMonths);
  r.Literal("-");
  const int year = r.Number(2);
  r.Literal(" ");
  r.TimeOfDay();
  r.Literal(" GMT");
  return r.Done() && DayExists(day, month, 2000 + year);
}

// "Sun Nov  6 08:49:37 1994"
bool IsAsctimeForm(std::string_view text) {
  Reader r(text);
  r.Name(date_names::kDays);
  r.Literal(" ");
  const int month = r.Name(date_names::kMonths);
  r.Literal(" ");
  int day = 0;
  // A one-digit day is padded with a second space: in "Nov  6" the first was consumed above, the
  // second goes here.
  if (r.StartsWith(' ')) {
    r.Literal(" ");
    day = r.Number(1);
  } else {
    day = r.Number(2);
  }
  r.Literal(" ");
  r.TimeOfDay();
  r.Literal(" ");
  const int year = r.Number(4);
  return r.Done() && DayExists(day, month, year);
}

}  // namespace

bool IsHttpDate(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return IsPreferredForm(value) || IsObsoleteForm(value) || IsAsctimeForm(value);
}

}  // namespace server
