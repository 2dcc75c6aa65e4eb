// The end of a request: the answer's report and log line, and the keep-alive decision.
#include "server/request_end.h"

#include <cstdlib>
#include <string>

#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/server_logs.h"
#include "server/server_timing.h"
#include "server/socket_io.h"

namespace server {

namespace {

// The most of an unread request body that the end of the request reads and drops to keep the
// connection; a longer rest closes it.
constexpr std::int64_t kDropBodyMax = 64 * 1024;

// Whether the request leaves the connection fit for another one, as far as its header block and
// its body tell: a block that can be read one way only, and no more of the body unread than the
// end of the request may drop. A client that waits for a word before it sends the body
// (Expect: 100-continue) may never send it: waiting for it would hold the connection for nothing.
// A chunked body is dropped by nobody: only one read to its end, with nothing behind it in the
// buffer, leaves the connection.
bool RequestLeavesConnection(const ClientConnection& c) {
  if (!c.HeaderBlockComplete()) return false;
  const RequestFraming framing = c.Framing();
  if (!framing.sound) return false;
  if (framing.chunked) return c.ChunkedBodyEnded();
  const std::int64_t unread = c.BodyLeftUnread();
  if (unread <= 0) return true;
  return !framing.expectsContinue && unread <= kDropBodyMax;
}

}  // namespace

bool KeepsAlive(ClientConnection& c) {
  if (c.link.bPersistent == 0 || c.request.Answer.endsConnection) return false;
  if (!RequestLeavesConnection(c)) {
    EndsConnection(c);
    return false;
  }
  return true;
}

void EndsConnection(ClientConnection& c) {
  c.request.Answer.endsConnection = true;
  c.link.bPersistent = 0;
}

void KeepNoConnection(ClientConnection& c) { c.link.bPersistent = 0; }

void ReportAnswer(ClientConnection& c, ServerLogs& logs, std::string_view status,
                  std::string_view bytes, std::string_view lineEnd) {
  AnswerReport& answer = c.request.Answer;
  answer.reported = true;
  answer.status.assign(status);
  answer.bytes.assign(bytes);
  std::string& line = c.request.LogLine;
  line.reserve(c.request.LogRequest.size() + status.size() + bytes.size() + lineEnd.size() + 1);
  line.assign(c.request.LogRequest);
  line += answer.status;
  line += ' ';
  line += answer.bytes;
  line += lineEnd;
  if (c.settings().NotLog4xx && std::atoi(answer.status.c_str()) >= 400) return;
  if (c.proxy.IsProxyRequest) {
    logs.WriteProxyLog(c.request.LogLine.c_str());
  } else {
    logs.WriteAccessLog(c.request.LogLine.c_str());
  }
}

void ReportAnswer(Request& r, std::string_view status, std::string_view bytes,
                  std::string_view lineEnd) {
  ReportAnswer(r.conn, r.window.Logs(), status, bytes, lineEnd);
}

AfterRequest EndRequest(SocketIo& io, ClientConnection& c, int result) {
  // After an answer that ended the connection nothing more is read or served, not even a request
  // already received behind it: the client cannot tell where that answer ended, or was told that
  // nothing follows.
  if (result != 0 || c.link.bPersistent != 1 || !KeepsAlive(c)) {
    c.link.bPersistent = 0;
    return AfterRequest::kClose;
  }
  // The rest of a body no producer read would be taken for the next request.
  const std::int64_t unread = c.BodyLeftUnread();
  if (unread > 0 && io.DropIncoming(c.link.Socket, unread, Timing().bodyDropMs) != unread) {
    c.link.bPersistent = 0;
    return AfterRequest::kClose;
  }
  return AfterRequest::kReadOn;
}

}  // namespace server
