// Answers in place of a program's output.
#include "dynamic/cgi_refusal.h"

#include "dynamic/cgi_console.h"
#include "dynamic/cgi_error_output.h"
#include "dynamic/cgi_header_lines.h"
#include "dynamic/cgi_output.h"
#include "dynamic/cgi_run.h"
#include "dynamic/cgi_texts.h"
#include "http_text/error_page.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/http_window.h"
#include "server/request.h"

namespace dynamic {
namespace {

// Builds the server's own error answer when a program's output cannot be used. The paths end in
// RefuseOutput, which stores a 500 answer in the request and marks the run as refused;
// RefuseUnfinishedOutput and RefuseStatus choose the message and the detail for it.
// CleanProgramBlock is the milder case: it drops single header lines, logs them and lets the rest
// go on. Program text is escaped for the place it goes to, the page or the log.
constexpr std::size_t kShownOutputMax = 1997;
constexpr std::size_t kShownStatusMax = 255;

}  // namespace

// `detail` is handed on as it is, so callers escape program text for HTML beforehand. The 500 is
// returned so that a caller can pass it straight on.
int RefuseOutput(CgiRun& run, const shell::WireText& message, std::string_view detail) {
  server::SetAnswer(run.r, 500, server::kStatusServerError, message.In(run.Japanese()), detail);
  run.refused = 500;
  return 500;
}

std::string ShownOutput(const CgiRun& run, std::string_view output) {
  // The script path and the output share one limit: a path of 97 characters leaves 1900 for the
  // output. The test keeps the unsigned subtraction from wrapping for a very long path.
  const std::size_t room =
      run.scriptPath.size() < kShownOutputMax ? kShownOutputMax - run.scriptPath.size() : 0;
  // Cut first and escaped after, so that the cut cannot split an escape sequence.
  return http_text::HtmlEscape(output.substr(0, room));
}

int RefuseUnfinishedOutput(CgiRun& run, std::string_view output) {
  // With no output at all, the standard error is the best explanation to show; if that holds
  // nothing but blanks, a fixed text takes its place.
  if (output.empty()) {
    const std::string errors = ConsoleText(ConsoleScreen(ReadErrorOutput(run, 64 * 1024)));
    const bool none = errors.find_first_not_of(' ') == std::string::npos;
    return RefuseOutput(run, texts::kNoOutput,
                        none ? std::string(texts::kNoErrorOutput.In(run.Japanese()))
                             : http_text::HtmlEscape(errors));
  }
  // This message needs both signs: no content-type line and no start of a body. Other non-empty
  // output gets the body-start message below.
  if (FindOutputHeader(OutputHeaders(output), "content-type") == nullptr &&
      !server::FindBodyStart(output)) {
    return RefuseOutput(run, texts::kNoContentType, ShownOutput(run, output));
  }
  return RefuseOutput(run, texts::kNoBodyStart, ShownOutput(run, output));
}

std::string CleanProgramBlock(const CgiRun& run, std::string_view block) {
  std::vector<std::string> dropped;
  std::string clean = CleanHeaderBlock(block, &dropped);
  for (const std::string& line : dropped) {
    // A dropped line still holds its CR; escaping keeps it from breaking up the log entry.
    const std::string shown = server::EscapeForLog(std::string_view(line).substr(0, kErrorLineMax));
    const std::string entry = "Error: CGI \"" + server::EscapeForLog(run.scriptPath) +
                              "\" header line with a CR left out: " + shown + "\r\n";
    run.r.window.WriteErrorLog(entry.c_str());
  }
  return clean;
}

int RefuseStatus(CgiRun& run, std::string_view value) {
  // One shortened copy serves both the log and the page, each with its own escaping.
  const std::string shown(value.substr(0, kShownStatusMax));
  const std::string line = "Error: CGI \"" + server::EscapeForLog(run.scriptPath) +
                           "\" gave the invalid Status \"" + server::EscapeForLog(shown) + "\"\r\n";
  run.r.window.WriteErrorLog(line.c_str());
  return RefuseOutput(run, texts::kInvalidStatus, http_text::HtmlEscape(shown));
}

}  // namespace dynamic
