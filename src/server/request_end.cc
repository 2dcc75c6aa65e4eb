// The end of a request: the answer's report and log line, and the keep-alive decision.
#include "server/request_end.h"

#include <cstdlib>
#include <string>

#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/server_logs.h"

namespace server {

bool KeepsAlive(const ClientConnection& c) { return c.link.bPersistent != 0; }

void EndsConnection(ClientConnection& c) {
  c.request.Answer.endsConnection = true;
  c.link.bPersistent = 0;
}

void AnswerWithoutBody(ClientConnection& c) {
  if (c.request.ContentLength > c.BodyBytesInBuffer()) EndsConnection(c);
}

void KeepNoConnection(ClientConnection& c) { c.link.bPersistent = 0; }

void ReportAnswer(ClientConnection& c, ServerLogs& logs, std::string_view status,
                  std::string_view bytes) {
  AnswerReport& answer = c.request.Answer;
  answer.reported = true;
  answer.status.assign(status);
  answer.bytes.assign(bytes);
  c.request.LogLine = c.request.LogRequest + answer.status + " " + answer.bytes + "\r\n";
  if (c.settings().NotLog4xx && std::atoi(answer.status.c_str()) >= 400) return;
  if (c.proxy.IsProxyRequest) {
    logs.WriteProxyLog(c.request.LogLine.c_str());
  } else {
    logs.WriteAccessLog(c.request.LogLine.c_str());
  }
}

void ReportAnswer(Request& r, std::string_view status, std::string_view bytes) {
  ReportAnswer(r.conn, r.window.Logs(), status, bytes);
}

AfterRequest EndRequest(ClientConnection& c, int result) {
  // The connection reads on after every request: a pipelined request already received is served
  // even after an answer that ended the connection, which closes only then.
  if (result != 0 || c.request.Answer.endsConnection) c.link.bPersistent = 0;
  return AfterRequest::kReadOn;
}

}  // namespace server
