// A program's standard error: the run's own file, read after the program ended. Its lines go to
// the error log, each with the program and the client, cut to a bounded length, and no more than
// a bounded number of them per run (the first and the last ones, where a traceback ends); its
// beginning is the text of the page for a program that wrote nothing else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dynamic {

struct CgiRun;

inline constexpr std::size_t kErrorLineMax = 512;   // bytes of one line in the error log
inline constexpr std::size_t kErrorLinesLogged = 40;  // lines of one run: half first, half last
inline constexpr std::size_t kErrorOutputRead = 256 * 1024;  // bytes of the file ever read

// Up to `most` bytes from the beginning of the run's standard error.
std::string ReadErrorOutput(const CgiRun& run, std::size_t most);

// The lines of an error output that the log gets: each cut to kErrorLineMax bytes, control bytes
// shown as %XX, at most kErrorLinesLogged of them with a line telling how many were left out
// between the first and the last ones. Empty lines are skipped.
std::vector<std::string> ErrorLinesForLog(std::string_view text);

// Writes the run's standard error into the error log.
void LogErrorOutput(const CgiRun& run);

}  // namespace dynamic
