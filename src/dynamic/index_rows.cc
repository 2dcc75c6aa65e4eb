// The rows of a folder's listing and their order.
#include "dynamic/index_rows.h"

#include <cstdio>

#include "http_text/error_page.h"
#include "platform/win32/time_zone.h"
#include "server/ansi_scan.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

constexpr std::uint64_t kFourGigabytes = 0x100000000ULL;
// Names shorter than this are padded to it.
constexpr std::size_t kNameColumn = 31;

std::string Padding(std::string_view name) {
  return std::string(name.size() < kNameColumn ? kNameColumn - name.size() : 0, ' ');
}

// "Directory", or the size as the listing shows it: "%6d kB" or "%6d MB" after two blanks.
std::string SizeColumn(const WIN32_FIND_DATA& entry) {
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return " Directory   ";
  const std::uint64_t size = static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow;
  char column[32];
  if (size >= kFourGigabytes) {
    std::snprintf(column, sizeof column, "  %6d MB   ", static_cast<int>(size / 1000000 + 1));
  } else {
    std::snprintf(column, sizeof column, "  %6d kB   ",
                  size == 0 ? 0 : static_cast<int>(size / 1000 + 1));
  }
  return column;
}

std::string TimeColumn(const WIN32_FIND_DATA& entry) {
  FILETIME local{};
  SYSTEMTIME t{};
  FileTimeToLocalFileTime(&entry.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &t);
  char column[48];
  std::snprintf(column, sizeof column, "%04d/%02d/%02d %02d:%02d:%02d\n", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return column;
}

std::string Line(std::string_view mark, std::string_view link, std::string_view shown,
                 bool folder, std::string_view tail) {
  std::string line(mark);
  line += "<A HREF=\"";
  line += link;
  if (folder) line += '/';
  line += "\">";
  line += shown;
  if (folder) line += '/';
  line += "</A>";
  line += tail;
  return line;
}

}  // namespace

std::string IndexLink(std::string_view name) {
  std::string link;
  link.reserve(name.size());
  for (unsigned char c : name) {
    // Letters, digits and the marks a path may hold as they are; anything else, the second byte
    // of a Shift_JIS character included (a '\\' there would become '/' in a browser), as %XX.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~!$()*+,;=:@/").find(static_cast<char>(c)) !=
                           std::string_view::npos;
    if (plain) {
      link += static_cast<char>(c);
      continue;
    }
    link += '%';
    link += ascii::kUpperHexDigits[c >> 4];
    link += ascii::kUpperHexDigits[c & 15];
  }
  return link;
}

IndexRow FormatIndexRow(const WIN32_FIND_DATA& entry, std::string_view name) {
  if (name.empty()) name = entry.cFileName;
  const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::string blanksAsHex;
  for (char c : name) {
    if (c == ' ') {
      blanksAsHex += "%20";
    } else {
      blanksAsHex += c;
    }
  }
  const std::string tail = Padding(name) + SizeColumn(entry) + TimeColumn(entry);
  IndexRow row;
  row.key = Line(folder ? "  " : "- ", blanksAsHex, name, folder, tail);
  row.text = Line(" ", IndexLink(name), http_text::HtmlEscape(name), folder, tail);
  row.name = name;
  return row;
}

bool CompareRows(const IndexRow& a, const IndexRow& b) { return a.key < b.key; }
bool CompareRowsReverse(const IndexRow& a, const IndexRow& b) { return b.key < a.key; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const server::AnsiScan scan;
  return a.size() == b.size() && scan.LowerAscii(a) == scan.LowerAscii(b);
}

}  // namespace dynamic
