// The cache's index files as text: the header line ("0000" + state, the count of files and their
// total size), the entry lines (the file's local write time, its path and its size), and the
// edits the index operations make. Lines stand in ascending byte order, so the header comes
// first and entries run from the oldest to the newest; no line stands twice. The files are read
// and replaced whole elsewhere (cache_index_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

inline constexpr int kIndexValid = 107;
inline constexpr int kIndexRevising = 106;
// The root index keeps the header and the oldest entries that fit in this many bytes.
inline constexpr std::size_t kRootIndexLimit = 65536;
inline constexpr std::size_t kNoIndexLimit = 0;

struct IndexHeader {
  bool valid = false;
  int state = 0;
  int count = 0;
  std::int64_t total = 0;
};

// GetReviseFile: the first line (at most 1024 bytes) read as a header.
IndexHeader ReadIndexHeader(std::string_view index);
// "0000%d %d %s\r\n" with the state, the count and the total.
std::string IndexHeaderLine(int state, int count, std::int64_t total);
// "%d/%02d/%02d %02d:%02d:%02d" of a write time in local time, as entries begin.
std::string IndexTimeText(std::int64_t writeTime);
// "<time> <path> <size>\r\n".
std::string IndexEntryLine(std::int64_t writeTime, std::string_view path, std::uint32_t size);

// A line (without its line end) is a header or an entry in the right form; a zero byte in it
// makes it malformed.
bool CheckIndexLine(std::string_view line);
// The number after the last blank.
std::uint32_t IndexLineSize(std::string_view line);
// An entry's path: after the second blank, up to the last blank.
std::string_view IndexEntryPath(std::string_view line);

// Puts the line (with its line end) in its place; with a limit whole lines are then dropped
// from the end until the index fits. True when the line went to the end while lines were
// dropped: every line after it would be newer still.
bool InsertIndexLine(std::string& index, std::string_view line, std::size_t limit);
// Removes the first occurrence of the text: whether there was one.
bool RemoveIndexText(std::string& index, std::string_view text);
// Revising: a valid header line goes and a state-106 header comes; otherwise every valid header
// line at the top goes and a state-107 header comes.
void WriteIndexHeader(std::string& index, bool revising, int count, std::int64_t total,
                      std::size_t limit);

}  // namespace server
