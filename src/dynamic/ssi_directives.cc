// Quoted values, time and size formats of the include directives.
#include "dynamic/ssi_directives.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/win32/text_cp932.h"
#include "platform/win32/time_zone.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

// Locates quoted values inside a directive and turns times and sizes into the text a page shows.
// ValueAfter finds a word and leaves the search for the quotes behind it to GetQuotedValue, which
// answers in offsets of the whole directive. A configured time format goes through
// ExpandTimeFormat before FormatSsiTime uses it. Nothing is kept between calls.
constexpr std::size_t kTimeFormatMax = 127;
constexpr std::size_t kTimeTextMax = 2047;
constexpr std::uint32_t kAbbrevKilobytesUpTo = 10000000;

// The broken-down GMT of a time, from the calendar alone.
std::tm GmtTime(std::int64_t time) {
  using namespace std::chrono;
  const sys_seconds at{seconds(time)};
  // floor rounds down, not toward zero, so the clock part stays non-negative before 1970: time -1
  // gives 31 December 1969, 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss clock(at - day);
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_hour = static_cast<int>(clock.hours().count());
  tm.tm_min = static_cast<int>(clock.minutes().count());
  tm.tm_sec = static_cast<int>(clock.seconds().count());
  tm.tm_wday = static_cast<int>(weekday(day).c_encoding());
  tm.tm_yday = static_cast<int>((day - sys_days(date.year() / January / 1)).count());
  return tm;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Stepping over the inserted text keeps it from being searched again, so a replacement that
  // contains the searched text cannot loop.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

}  // namespace

std::optional<QuotedValue> GetQuotedValue(std::string_view directive, std::size_t from) {
  const std::size_t open = directive.find_first_of("\"'", from);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t stop = std::min(directive.find("-->", open + 1), directive.size());
  const std::size_t close = directive.substr(0, stop).rfind(directive[open]);
  // With the opening quote alone, rfind returns that quote itself, hence the test for close <=
  // open. Two adjacent quotes pass and give an empty value, which differs from none.
  if (close == std::string_view::npos || close <= open) return std::nullopt;
  return QuotedValue{open + 1, close};
}

std::optional<std::string> ValueAfter(std::string_view directive, std::string_view word) {
  const std::size_t at = directive.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  const std::optional<QuotedValue> value = GetQuotedValue(directive, at + word.size());
  if (!value) return std::nullopt;
  return std::string(directive.substr(value->begin, value->end - value->begin));
}

std::string ExpandTimeFormat(std::string_view format) {
  // The limit applies to the format as written; the replacements below may make it longer.
  std::string text(format.substr(0, cp932::FitLength(format, kTimeFormatMax)));
  ReplaceAll(text, "%D", "%m/%d/%y");
  ReplaceAll(text, "%T", "%H:%M:%S");
  ReplaceAll(text, "%e", " %d");
  ReplaceAll(text, "%h", "%b");
  ReplaceAll(text, "%r", "%l:%M:%S %p");
  ReplaceAll(text, "%n", "\n");
  ReplaceAll(text, "%t", "\t");
  return text;
}

std::string FormatSsiTime(std::string_view format, std::int64_t time, bool gmt) {
  const std::tm tm = gmt ? GmtTime(time) : win32::LocalTime(time);
  std::ostringstream out;
  // A new stream takes the global locale, so the classic one has to be set before put_time writes.
  out.imbue(std::locale::classic());
  out << std::put_time(&tm, std::string(format).c_str());
  const std::string text = out.str();
  return text.substr(0, cp932::FitLength(text, kTimeTextMax));
}

std::string FormatSsiSize(std::uint32_t size, std::string_view sizeFormat,
                          std::string_view errorPrefix) {
  if (sizeFormat == "bytes") return std::to_string(size);
  if (sizeFormat == "abbrev") {
    // Adding half a unit before the integer division rounds: 1499 gives "1K", 1500 gives "2K", and
    // 10000000 still gives "10000K".
    if (size <= kAbbrevKilobytesUpTo) return std::to_string((size + 500) / 1000) + "K";
    return std::to_string((size + 500000) / 1000000) + "M";
  }
  return "[" + std::string(errorPrefix) + "illegal sizefmt \"" + std::string(sizeFormat) + "\"]";
}

bool HasSSIDirective(const std::string&) { return true; }

bool IsRootIndex(std::string_view url) {
  static constexpr std::string_view kRootIndex = "/index.";
  if (!ascii::StartsWithIgnoringCase(url, kRootIndex)) return false;
  return true;
}

}  // namespace dynamic
