// Buffered program output.
#include "dynamic/cgi_buffered.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "dynamic/cgi_header_lines.h"
#include "dynamic/cgi_output.h"
#include "dynamic/cgi_refusal.h"
#include "dynamic/cgi_run.h"
#include "dynamic/cgi_temp_files.h"
#include "dynamic/cgi_texts.h"
#include "dynamic/cgi_timing.h"
#include "http_text/error_page.h"
#include "http_text/http_date.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_end.h"
#include "server/response_writer.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

// Turns the finished output file of a buffered run into the client's answer. ProcessBufferedOutput
// settles the run's files under one reading name, loads that file into a string and passes it to
// ProcessOutput, which answers an image map's target, hands a Location to SendRedirect, or checks
// the headers and sends head, header block and body. Header entries and body offsets refer to
// places in that string, so an edit of it calls for a corrected offset and, before headers are
// used again, a fresh OutputHeaders. A refusal leaves an answer in the request and returns its
// status; once sending has begun, the result is kAnswered.
constexpr const char* kStatusError = "%s 500 Server Error\r\n";
constexpr const char* kStatusInternalError = "%s 500 Server Internal Error\r\n";
constexpr std::size_t kStatusTextMax = 255;
constexpr std::size_t kContentTypeLineMax = 63;
constexpr std::size_t kRedirectTargetMax = 2047;

// Hands the status back so that a caller can refuse in one return. The uses below all stand before
// the first Send, while an error page can still take the place of the program's output.
int Answer(CgiRun& run, int status, const char* statusLine, const shell::WireText& message,
           std::string_view detail = {}) {
  server::SetAnswer(run.r, status, statusLine, message.In(run.Japanese()), detail);
  return status;
}

std::string WithErrorCode(CgiRun& run, DWORD code) {
  char detail[96];
  std::snprintf(detail, sizeof detail, texts::kErrorCodeDetail.In(run.Japanese()),
                static_cast<int>(code));
  return detail;
}

bool Exists(const std::string& name) {
  return GetFileAttributes(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The finished output opened for reading alone (read/write, not shared), tried again as the
// renames are while another process still holds it: a program that another request starts at
// this moment has a copy of every open file until it begins, and a child the program left has
// the output until it lets go.
HANDLE OpenFinishedOutput(const std::string& name) {
  // Only a sharing violation earns another try. With renameAttempts at 3 the file is tried three
  // times with two pauses between, and the last handle goes back even when it is invalid.
  for (int attempt = 0;; ++attempt) {
    HANDLE file = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
        attempt + 1 >= Timing().renameAttempts) {
      return file;
    }
    Sleep(Timing().renameRetryMs);
  }
}

// A rename tried again while the program may still let go of its file.
bool RenameWithRetries(const std::string& from, const std::string& to) {
  // A failure of whatever kind uses up an attempt and is followed by the pause, the last one too:
  // 3 attempts at a blocked name cost three pauses.
  for (int attempt = 0; attempt < Timing().renameAttempts; ++attempt) {
    if (MoveFile(from.c_str(), to.c_str())) return true;
    Sleep(Timing().renameRetryMs);
  }
  return false;
}

// Whether the output's header block has a header of that name.
bool Has(const std::vector<server::HeaderValue>& headers, std::string_view name) {
  return FindOutputHeader(headers, name) != nullptr;
}

// A redirect made from a Location: the head, the program's header block, the body whole.
int SendRedirect(CgiRun& run, std::string& out, const server::HeaderValue& location) {
  server::ClientConnection& c = run.c;
  std::optional<std::size_t> bodyStart = server::FindBodyStart(out);
  // The value's offset is worked out from the entry before the edit; afterwards the entry may
  // point at moved text, so nothing below uses it.
  const std::size_t grown =
      ProcLocation(out, ValueOffset(out, location), c.request.HostHeader, run.url);
  // The rewritten target shifts the body: one that began at 40 begins at 58 after 18 more
  // characters.
  if (bodyStart) *bodyStart += grown;
  c.request.Status = "302 Found";
  std::string head = server::StatusLine(run.r.settings, "%s 302 Found\r\n");
  AddCgiResponseHeaders(c, head, run.requestTime, out);
  // Without a blank line the whole output counts as header block and no body is sent.
  const std::size_t blockEnd = bodyStart.value_or(out.size());
  // Taken only after the edit, which may have moved the string's storage.
  const std::string_view whole(out);
  if (!run.Send(head)) {
    run.LogError("Client Abort (or SOCKET_ERROR %d) detected in processing Header 1 for Thread %d\r\n",
                 WSAGetLastError(), run.r.slot);
    // Part of the head may be out already, so no error page can follow.
    return server::kAnswered;
  }
  std::string block = CleanProgramBlock(run, whole.substr(0, blockEnd));
  // Without a blank line of its own the block still ends the head.
  if (!bodyStart) block += "\r\n";
  if (!run.Send(block)) {
    run.LogError("Client Abort (or SOCKET_ERROR %d) detected in processing Header 2 for Thread %d\r\n",
                 WSAGetLastError(), run.r.slot);
    return server::kAnswered;
  }
  std::size_t bodyBytes = 0;
  // A HEAD request gets the same head and block, but no body, and 0 is reported as its length.
  if (!run.IsHead() && bodyStart) {
    bodyBytes = out.size() - blockEnd;
    run.SendPiece(whole.substr(blockEnd), c.request.Chunked != 0);
  }
  run.r.window.Writer(run.r.slot).EndChunkedBody();
  server::ReportAnswer(run.r, "302", std::to_string(bodyBytes));
  return server::kAnswered;
}

int ProcessOutput(CgiRun& run, std::string& out) {
  server::ClientConnection& c = run.c;
  const shell::Settings& s = run.r.settings;

  if (!run.mapFile.empty()) {
    const std::size_t at = out.find("URL: ");
    if (at == std::string::npos)
      return Answer(run, 500, kStatusInternalError, texts::kImageMapNoUrl,
                    http_text::HtmlEscape(run.mapFile));
    // The target ends with its line: a line feed as much as a carriage return.
    const std::size_t from = at + 5;
    // For "URL: /a.html" and a line end, from is 5 and end is 12, which gives "/a.html". Without a
    // line end the target runs to the end of the output.
    const std::size_t end = std::min(out.find_first_of("\r\n", from), out.size());
    server::SetRedirect(run.r, std::string_view(out).substr(from, std::min(end - from, kRedirectTargetMax)));
    return 302;
  }

  std::vector<server::HeaderValue> headers = OutputHeaders(out);
  // Settled before the redirect branch, because SendRedirect reads it when it sends the body.
  c.request.Chunked = WantsChunked(c) ? 1 : 0;
  // A status line of the program's own takes precedence: neither Location nor Status is then acted
  // on here.
  const bool ownStatusLine = out.rfind("HTTP/", 0) == 0;
  if (!ownStatusLine) {
    if (const server::HeaderValue* location = FindOutputHeader(headers, "location"))
      return SendRedirect(run, out, *location);
  }
  std::optional<std::size_t> bodyStart = server::FindBodyStart(out);
  if (ownStatusLine) {
    const std::string_view line = std::string_view(out).substr(0, out.find_first_of("\r\n"));
    std::size_t at = line.find(' ');
    at = at == std::string_view::npos ? line.size() : at;
    while (at < line.size() && ascii::IsBlank(line[at])) ++at;
    // What follows the first run of blanks is the status: "HTTP/1.1 404 Not Found" gives "404 Not
    // Found".
    c.request.Status = std::string(line.substr(at, kStatusTextMax));
    if (out.rfind("HTTP/1.0", 0) == 0) {
      // A program that answers as HTTP/1.0 gets no chunked body, so the end of the connection
      // marks the end of its body.
      server::EndsConnection(c);
      c.request.Chunked = 0;
    }
    // The server writes its own status line, so the program's must go. If 17 characters are
    // removed, a body at 60 moves to 43, and the header entries are read anew.
    const std::size_t removed = RemoveFirstLine(out);
    if (bodyStart) *bodyStart -= removed;
    headers = OutputHeaders(out);
  }

  const server::HeaderValue* type = FindOutputHeader(headers, "content-type");
  if (type != nullptr) {
    const std::size_t lineStart = static_cast<std::size_t>(type->LineStart - out.data());
    // The limit covers the whole line, name included: 63 characters pass, 64 are refused.
    const std::size_t lineEnd = std::min(out.find_first_of("\r\n", lineStart), out.size());
    if (lineEnd - lineStart > kContentTypeLineMax)
      return Answer(run, 500, kStatusError, texts::kContentTypeTooLong,
                    http_text::HtmlEscape(std::string_view(out).substr(lineStart, kContentTypeLineMax)));
  } else if (!bodyStart) {
    // Refused here only when both the Content-Type and the blank line are missing; a blank line
    // alone is enough to go on.
    return Answer(run, 500, kStatusError, texts::kNoContentType, ShownOutput(run, out));
  }

  bool noBody = false;
  if (!ownStatusLine) {
    if (const server::HeaderValue* status = FindOutputHeader(headers, "status")) {
      const std::string value = OutputHeaderValue(out, *status, kStatusTextMax);
      const std::optional<std::string> valid = ProgramStatus(value);
      if (!valid) return RefuseStatus(run, value);
      c.request.Status = *valid;
      // The status now stands in the status line, so its header leaves the block and the body
      // offset moves back by the same length.
      const std::size_t removed = RemoveOutputHeader(out, "status");
      if (bodyStart) *bodyStart -= removed;
      if (RepeatLoneBlankLine(out)) {
        // Nothing but the blank line is left: the body is empty. It is still framed (the last
        // chunk, or the close) unless the status has no body at all.
        if (StatusHasNoBody(c.request.Status)) c.request.Chunked = 0;
        noBody = true;
        // The text is now the blank line twice. Its first half serves as the block that ends the
        // head, and noBody keeps the second from being sent as a body.
        bodyStart = out.size() / 2;
      }
    } else {
      c.request.Status = "200 Document follows";
    }
  }
  // Reached by an output that has a Content-Type but no blank line to end its headers.
  if (!bodyStart) return Answer(run, 500, kStatusError, texts::kNoBodyStart, ShownOutput(run, out));
  if (StatusHasNoBody(c.request.Status)) {
    // Whatever the program wrote after its headers is dropped for such a status.
    c.request.Chunked = 0;
    noBody = true;
  }
  const std::size_t blockLength = *bodyStart;
  const std::size_t bodyLength = noBody ? 0 : out.size() - blockLength;

  // Removing the Status header may have moved the text that the earlier entries point into.
  headers = OutputHeaders(out);
  std::string head = server::ServerProtocol(s);
  head += " " + c.request.Status + "\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\nDate: ";
  const std::string date = http_text::FormatHeaderDate(run.requestTime);
  head += date + "\r\n";
  AddConnectionHeader(c, head);
  // The program's own header wins: each line is added only when the output has none of that name.
  if (s.SetNoCache) {
    if (!Has(headers, "expires")) head += "Expires: -1\r\n";
    if (!Has(headers, "pragma")) head += "Pragma: no-cache\r\n";
    if (!Has(headers, "cache-control")) head += "Cache-control: no-cache\r\n";
  }
  if (s.SetLastModified && !Has(headers, "last-modified")) head += "Last-Modified: " + date + "\r\n";

  // The block reaches up to the body's first character, so it includes the blank line that ends
  // the head.
  const std::string block = CleanProgramBlock(run, std::string_view(out).substr(0, blockLength));
  // One pause, then the head and the program's header block.
  if (!run.Send(head) || !run.Send(block, false)) {
    c.request.Chunked = 0;
    return server::kAnswered;
  }
  if (bodyLength > 0) {
    server::ClientWriteOptions options;
    // Points into the output string, which must stay unchanged until the write is done.
    options.buffer = out.data() + blockLength;
    options.bufferSize = bodyLength;
    options.lengthText = std::to_string(bodyLength);
    options.kind = server::kBodyCgiWhole;
    options.slot = run.r.slot;
    options.chunked = c.request.Chunked != 0;
    run.r.window.Writer(run.r.slot).clientWrite(options);
  } else {
    server::ReportAnswer(run.r, c.request.Status.substr(0, 3), "0");
  }
  run.r.window.Writer(run.r.slot).EndChunkedBody();
  return server::kAnswered;
}

}  // namespace

// Works through the names in order: the written file becomes the output, the output becomes the
// reading file, and only that one is opened.
int ProcessBufferedOutput(CgiRun& run, DWORD started) {
  const CgiTempNames& names = run.names();

  // A leftover under this name would stand in the way of the rename to it below.
  RemoveTempFile(names.reading);
  if (!Exists(names.output)) {
    if (!RenameWithRetries(names.written, names.output))
      return Answer(run, 500, kStatusError, texts::kCannotRenameWritten);
  } else {
    // An output file that exists already is the one to use, so the written file is surplus.
    RemoveTempFile(names.written);
  }
  if (!RenameWithRetries(names.output, names.reading))
    return Answer(run, 500, kStatusError, texts::kCannotRenameOutput);
  RemoveTempFile(names.input);
  // Released before the output is read and sent, so a slow client does not hold up the next run.
  run.execLock.Leave();

  // Looked at only now, so that a program that did not start has its files settled as well.
  if (started != 0) return Answer(run, 500, kStatusError, texts::kCannotExecBuffered);
  if (!Exists(names.reading))
    return Answer(run, 500, kStatusError, texts::kOutputNotFound,
                  texts::kOutputDetail.In(run.Japanese()));
  HANDLE file = OpenFinishedOutput(names.reading);
  if (file == INVALID_HANDLE_VALUE)
    return Answer(run, 500, kStatusError, texts::kOutputNotReadable,
                  texts::kOutputDetail.In(run.Japanese()));
  std::string out;
  const std::int64_t size = server::DocumentSize(file);
  // Kept at once, because the read and the close that follow may replace the last error.
  const DWORD sizeError = GetLastError();
  const bool read = size >= 0 && ReadWhole(file, size, out);
  CloseHandle(file);
  if (size < 0 || !read) {
    const std::string detail = WithErrorCode(run, size < 0 ? sizeError : GetLastError());
    return Answer(run, 500, kStatusError, texts::kOutputSizeUnknown, detail);
  }
  // Nothing written: the page shows the beginning of the standard error.
  if (out.empty()) return RefuseUnfinishedOutput(run, out);
  return ProcessOutput(run, out);
}

}  // namespace dynamic
