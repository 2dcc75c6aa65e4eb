// The cache's index files as text: their header and entry lines, and the edits of the index
// operations.
#include "server/cache_index_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/win32/time_zone.h"

namespace server {
namespace {

constexpr std::size_t kHeaderLineMax = 1024;

// Strips the line end from the line but counts it in *next, so erasing *next bytes takes the whole
// line away. The result is a view into the index: it must not be used once the index has been
// edited.
std::string_view FirstLine(std::string_view index, std::size_t* next) {
  const std::size_t lf = index.find('\n');
  *next = lf == std::string_view::npos ? index.size() : lf + 1;
  std::string_view line = index.substr(0, lf == std::string_view::npos ? index.size() : lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

IndexHeader ReadIndexHeader(std::string_view index) {
  IndexHeader header;
  std::size_t next = 0;
  const std::string line(FirstLine(index.substr(0, kHeaderLineMax), &next));
  // A header needs four zeros, a state of three digits and a blank at offset 7, as in "0000107 2
  // 300". Whatever fails this comes back as the default header, not valid and all zero.
  if (line.size() < 8 || line.compare(0, 4, "0000") != 0 || line[7] != ' ') return header;
  int state = 0, count = 0;
  char total[64] = {};
  // %d reads "0000107" as decimal 107. The state alone is enough; a missing count or total stays
  // 0. The total goes through text so that strtoll can take it as 64 bits.
  if (std::sscanf(line.c_str(), "%d %d %63s", &state, &count, total) < 1) return header;
  header.state = state;
  header.count = count;
  header.total = std::strtoll(total, nullptr, 10);
  // A header in the revising state, 106, falls just below this range: its state, count and total
  // are filled in, yet valid stays false, and callers then treat the index as one to rebuild.
  header.valid = state >= kIndexValid && state <= 1899;
  return header;
}

std::string IndexHeaderLine(int state, int count, std::int64_t total) {
  char line[96];
  // The four literal zeros do two things: with a three-digit state they put the blank at offset 7,
  // where ReadIndexHeader looks for it, and they sort the line ahead of entries, which begin with
  // a year.
  std::snprintf(line, sizeof line, "0000%d %d %lld\r\n", state, count, static_cast<long long>(total));
  return line;
}

std::string IndexTimeText(std::int64_t writeTime) {
  const std::tm tm = win32::LocalTime(writeTime);
  char text[64];
  // Fixed-width fields make byte order the order of time for four-digit years. The text is then 19
  // characters long, the length PruneCache compares.
  std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string IndexEntryLine(std::int64_t writeTime, std::string_view path, std::uint32_t size) {
  return IndexTimeText(writeTime) + " " + std::string(path) + " " + std::to_string(size) + "\r\n";
}

bool CheckIndexLine(std::string_view line) {
  if (line.size() < 12 || line.find('\0') != std::string_view::npos) return false;
  // The second test lets headers through that are well formed but not valid, such as one in state
  // 106.
  if (ReadIndexHeader(line).valid || (line.compare(0, 4, "0000") == 0 && line.size() >= 8 && line[7] == ' '))
    return true;
  if (line.size() < 20) return false;
  // Counted from 1: '/' at 5 and 8, blanks at 11 and 20, ':' at 14 and 17.
  return line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[19] == ' ' && line[13] == ':' &&
         line[16] == ':' && IsDigit(line[0]);
}

std::uint32_t IndexLineSize(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // The last blank is the one that counts because a path may hold blanks itself: "2001/02/03
  // 04:05:06 /c/http/h/a b 512" gives 512.
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos) return 0;
  return static_cast<std::uint32_t>(std::strtoul(std::string(line.substr(blank + 1)).c_str(), nullptr, 10));
}

std::string_view IndexEntryPath(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  const std::size_t last = line.rfind(' ');
  // With only two blanks there is no path between time and size, and the result is empty.
  // Otherwise it is a view into the line and lives no longer than that text.
  if (second == std::string_view::npos || last <= second) return {};
  return line.substr(second + 1, last - second - 1);
}

bool InsertIndexLine(std::string& index, std::string_view line, std::size_t limit) {
  if (index.find(line) != std::string::npos) return false;
  bool appended = false;
  if (index.empty()) {
    index.assign(line);
    appended = true;
  } else {
    // The lines as they stand, each with its line end.
    std::size_t at = 0, place = std::string::npos;
    while (at < index.size()) {
      std::size_t next = index.find('\n', at);
      next = next == std::string::npos ? index.size() : next + 1;
      // The first line not below the new one marks the place, which keeps the ascending order that
      // MergeIndex and PruneCache build on.
      if (std::string_view(index).substr(at, next - at) >= line) {
        place = at;
        break;
      }
      at = next;
    }
    if (place == std::string::npos) {
      index.append(line);
      appended = true;
    } else {
      index.insert(place, line);
    }
  }
  bool dropped = false;
  if (limit != kNoIndexLimit) {
    while (index.size() > limit) {
      // The search starts before the final '\n' so that it finds the end of the line before the
      // last. In "aa\nbb\n" it starts at 4, finds 2 and cuts to 3 bytes, leaving "aa\n"; a single
      // line is cut to nothing.
      std::size_t cut = index.size() >= 2 ? index.rfind('\n', index.size() - 2) : std::string::npos;
      cut = cut == std::string::npos ? 0 : cut + 1;
      index.resize(cut);
      dropped = true;
    }
  }
  // A line put in the middle gives false even if others fell off the end, since the next line may
  // still sort in before that end.
  return appended && dropped;
}

bool RemoveIndexText(std::string& index, std::string_view text) {
  const std::size_t at = index.find(text);
  if (at == std::string::npos || text.empty()) return false;
  index.erase(at, text.size());
  return true;
}

void WriteIndexHeader(std::string& index, bool revising, int count, std::int64_t total,
                      std::size_t limit) {
  for (;;) {
    std::size_t next = 0;
    const std::string_view line = FirstLine(index, &next);
    // Ends the loop at the first line that is no valid header, or when nothing is left.
    if (index.empty() || !ReadIndexHeader(line).valid) break;
    index.erase(0, next);
    if (revising) break;
  }
  // The header finds its place by sorting like any line, and the limit applies again: a longer
  // header can push the last entries out.
  InsertIndexLine(index, IndexHeaderLine(revising ? kIndexRevising : kIndexValid, count, total), limit);
}

}  // namespace server
