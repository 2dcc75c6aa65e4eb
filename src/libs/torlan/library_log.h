// The library's own lines in the logs the program named (setCacheLogFile and its siblings):
// each line appended whole, in one write, to a file opened for appending and closed again, so
// that the program's writers of the same file and the library's threads never tear a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torlan {

// Nothing when the log is off (no path, or an empty one) or cannot be opened.
void AppendLogLine(const std::optional<std::string>& path, std::string_view line);

}  // namespace torlan
