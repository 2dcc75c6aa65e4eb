// The pieces of a page with includes that need no file and no connection: the quoted value of a
// directive, the time and size formats, and which pages count as pages with includes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dynamic {

// A directive's quoted value, searched from `from`: the first '"' or '\'' opens it; it ends at
// the last occurrence of the same quote before the directive's first "-->" (or its end), not
// reaching back to the opening quote. [begin, end) of the value; none without an opening quote
// or a closing one.
struct QuotedValue {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<QuotedValue> GetQuotedValue(std::string_view directive, std::size_t from);

// The value after the first occurrence of `word` in the directive; none when the word is absent
// or has no quoted value after it.
std::optional<std::string> ValueAfter(std::string_view directive, std::string_view word);

// The time format as #config timefmt sets it: at most 127 characters, then "%D", "%T", "%e",
// "%h", "%r", "%n" and "%t" replaced, in that order, by the forms strftime has for them.
std::string ExpandTimeFormat(std::string_view format);

// A time (seconds since 1970) in local time or GMT by a strftime format, at most 2047
// characters. The names of days and months and the form of "%c" are those of the C locale
// ("Fri Dec 18 21:04:05 2026"), whatever locale the process runs in.
std::string FormatSsiTime(std::string_view format, std::int64_t time, bool gmt);

// A file size by the size format: "bytes" as the number, "abbrev" in K (up to 10,000,000 bytes)
// or M, rounded half up; any other format gives "[<prefix>illegal sizefmt "<format>"]".
std::string FormatSsiSize(std::uint32_t size, std::string_view sizeFormat,
                          std::string_view errorPrefix);

// Every page the settings select is processed.
bool HasSSIDirective(const std::string& path);
// The URL begins with "/index." in any letter case.
bool IsRootIndex(std::string_view url);

}  // namespace dynamic
