// A program's standard error, to the error log.
#include "dynamic/cgi_error_output.h"

#include <optional>

#include "dynamic/cgi_run.h"
#include "dynamic/cgi_temp_files.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/files.h"
#include "platform/win32/os_path.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/request.h"

namespace dynamic {

// Carries what a program wrote to its standard error from the run's file into the error log.
// LogErrorOutput reads a bounded beginning of the file with ReadErrorOutput, has ErrorLinesForLog
// split, shorten and thin it out, and writes one log entry per remaining line. A run without
// files, a missing file and an empty one all give an empty text, which ends the work early.
std::string ReadErrorOutput(const CgiRun& run, std::size_t most) {
  std::string text;
  if (!run.files) return text;
  // Most programs write nothing there: a look at its size spares them the open.
  const std::optional<std::string> path = win32::OsPathFromAnsi(run.names().errors.c_str());
  const std::optional<win32::FileFacts> facts =
      path ? win32::LookThroughName(*path) : std::nullopt;
  if (!facts || facts->size == 0) return text;
  // Sharing for writing lets the open succeed even while another handle to the file still has
  // write access; without it that would be a sharing violation.
  HANDLE file = CreateFile(run.names().errors.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  ReadWhole(file, std::min(facts->size, static_cast<std::int64_t>(most)), text);
  CloseHandle(file);
  return text;
}

std::vector<std::string> ErrorLinesForLog(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(at, end - at);
    // Moved on before the empty-line test, so that the `continue` below cannot loop on the same
    // line. After a last line without a line feed this passes the end and stops the loop.
    at = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // The cut counts raw bytes; the escaped line can be longer, as one control byte becomes three
    // characters.
    lines.push_back(server::EscapeForLog(line.substr(0, kErrorLineMax)));
  }
  if (lines.size() <= kErrorLinesLogged) return lines;
  const std::size_t half = kErrorLinesLogged / 2;
  // With 100 lines, half is 20 and left is 60: the result is 20 lines, "(60 more lines)" and 20
  // lines, so 41 entries.
  const std::size_t left = lines.size() - 2 * half;
  std::vector<std::string> kept(lines.begin(), lines.begin() + half);
  kept.push_back("(" + std::to_string(left) + " more lines)");
  kept.insert(kept.end(), lines.end() - half, lines.end());
  return kept;
}

void LogErrorOutput(const CgiRun& run) {
  const std::string text = ReadErrorOutput(run, kErrorOutputRead);
  if (text.empty()) return;
  const std::string& client =
      run.c.link.RemoteHostName.empty() ? run.c.link.RemoteAddr : run.c.link.RemoteHostName;
  const std::string prefix =
      "CGI error output of \"" + server::EscapeForLog(run.scriptPath) + "\" for " + client + ": ";
  for (const std::string& line : ErrorLinesForLog(text)) {
    const std::string entry = prefix + line + "\r\n";
    run.r.window.WriteErrorLog(entry.c_str());
  }
}

}  // namespace dynamic
