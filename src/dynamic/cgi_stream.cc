// Streamed program output.
#include "dynamic/cgi_stream.h"

#include <string_view>

#include "dynamic/cgi_header_lines.h"
#include "dynamic/cgi_output.h"
#include "dynamic/cgi_refusal.h"
#include "dynamic/cgi_run.h"
#include "platform/win32/files.h"
#include "platform/winsock/winsock.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/request.h"
#include "server/request_end.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

constexpr std::size_t kStatusTextMax = 255;
constexpr std::size_t kStatusLineMax = 8192;

// Up to `most` bytes from the file's position into `out`; the count read.
DWORD ReadOutput(HANDLE file, std::string& out, std::size_t most) {
  const std::size_t had = out.size();
  out.resize(had + most);
  DWORD read = 0;
  if (!ReadFile(file, out.data() + had, static_cast<DWORD>(most), &read, nullptr)) read = 0;
  out.resize(had + read);
  return read;
}

// The text after the first line's first blank, blanks and tabs skipped, up to CR or LF.
std::string StatusOfFirstLine(std::string_view output) {
  const std::string_view line = output.substr(0, output.find_first_of("\r\n"));
  std::size_t at = line.find(' ');
  if (at == std::string_view::npos) return {};
  while (at < line.size() && ascii::IsBlank(line[at])) ++at;
  return std::string(line.substr(at, kStatusTextMax));
}

void AbortLine(CgiRun& run, int header) {
  run.LogError("Client Abort (or SOCKET_ERROR %d) detected in processing Header %d for Thread %d\r\n",
               WSAGetLastError(), header, run.r.slot);
}

// The program's output becomes no answer: a page goes out in its place once the run is over,
// and what the program writes from now on is read and left.
void Refuse(CgiRun& run, StreamState& state) {
  state.headerPending = false;
  state.noBody = true;
  run.c.request.Chunked = 0;
}

// The head made from the output's complete header block, then the block and the body bytes read.
void SendHead(CgiRun& run, StreamState& state, std::string out, std::size_t bodyStart) {
  server::ClientConnection& c = run.c;
  if (run.InPage()) {
    // Inside a page: no head, the header block dropped, the body in the page's framing.
    const std::string_view body = std::string_view(out).substr(bodyStart);
    run.pageBytes += static_cast<std::int64_t>(body.size());
    if (!run.IsHead() && !run.SendPiece(body, c.request.Chunked != 0)) {
      AbortLine(run, 4);
      state.abort = true;
    }
    return;
  }
  const std::string version = server::ServerProtocol(run.r.settings);
  std::vector<server::HeaderValue> headers = OutputHeaders(out);
  const bool ownStatusLine = out.rfind("HTTP/", 0) == 0;
  std::string head;
  if (!ownStatusLine) {
    if (const server::HeaderValue* location = FindOutputHeader(headers, "location")) {
      c.request.Status = "302 Found";
      bodyStart += ProcLocation(out, ValueOffset(out, *location), c.request.HostHeader, run.url);
      headers = OutputHeaders(out);
      head = version + " 302 Found";
    } else if (FindOutputHeader(headers, "www-authenticate") != nullptr) {
      c.request.Status = "401 Unauthorized";
      head = version + " 401 Unauthorized";
    } else {
      head = version + " 200 Document follows";
    }
  } else {
    c.request.Status = StatusOfFirstLine(out);
    head = out.substr(0, std::min(out.find_first_of("\r\n"), kStatusLineMax));
    if (out.rfind("HTTP/1.0", 0) == 0) server::EndsConnection(c);
  }
  if (const server::HeaderValue* status = FindOutputHeader(headers, "status")) {
    const std::string value = OutputHeaderValue(out, *status, kStatusTextMax);
    const std::optional<std::string> valid = ProgramStatus(value);
    if (!valid) {
      Refuse(run, state);
      RefuseStatus(run, value);
      return;
    }
    c.request.Status = *valid;
    head = version + " " + c.request.Status;
  }
  head += "\r\n";
  bodyStart -= RemoveOutputHeader(out, "status");
  if (ownStatusLine) bodyStart -= RemoveFirstLine(out);
  state.noBody = StatusHasNoBody(c.request.Status);
  c.request.Chunked = WantsChunked(c) && !state.noBody ? 1 : 0;
  AddCgiResponseHeaders(c, head, run.requestTime, out);

  if (!run.Send(head)) {
    AbortLine(run, 1);
    state.abort = true;
    return;
  }
  if (run.IsHead() || state.noBody) out.resize(bodyStart);
  const std::string_view whole(out);
  std::string block = CleanProgramBlock(run, whole.substr(0, bodyStart));
  if (c.request.Chunked) {
    if (!run.SendThenChunk(block, whole.substr(bodyStart))) {
      AbortLine(run, 2);
      state.abort = true;
    }
    return;
  }
  block.append(whole.substr(bodyStart));
  if (!run.Send(block)) {
    AbortLine(run, run.IsHead() || state.noBody ? 2 : 3);
    state.abort = true;
  }
}

}  // namespace

void procHeader(CgiRun& run, StreamState& state, HANDLE file) {
  while (state.pending.size() < kOutputPiece - 1) {
    const DWORD read = ReadOutput(file, state.pending, kOutputPiece - 1 - state.pending.size());
    if (read == 0) break;
    state.total += read;
  }
  const std::optional<std::size_t> bodyStart = server::FindBodyStart(state.pending);
  if (!bodyStart) {
    // A header block longer than the room held for it never ends: the program's output is no
    // answer (inside a page it is only left out).
    if (state.pending.size() >= kOutputPiece - 1 && !run.InPage()) {
      const std::string output = std::move(state.pending);
      state.pending.clear();
      Refuse(run, state);
      RefuseUnfinishedOutput(run, output);
      return;
    }
    if (!run.IsHead()) run.Pause();
    return;
  }
  state.headerPending = false;
  std::string block = std::move(state.pending);
  state.pending.clear();
  SendHead(run, state, std::move(block), *bodyStart);
  // The rest of what the program has written by now.
  for (DWORD read = 0; !state.abort;) {
    if (!RelayPiece(run, state, file, &read)) {
      AbortLine(run, 5);
      break;
    }
    if (read == 0) break;
  }
}

bool RelayPiece(CgiRun& run, StreamState& state, HANDLE file, DWORD* read) {
  std::string piece;
  *read = ReadOutput(file, piece, kOutputPiece);
  if (*read == 0) return true;
  state.total += *read;
  if (run.InPage()) run.pageBytes += *read;
  if (run.IsHead() || state.noBody) return true;
  if (run.SendPiece(piece, run.c.request.Chunked != 0)) return true;
  state.abort = true;
  return false;
}

}  // namespace dynamic
