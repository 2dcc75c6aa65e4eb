// The end of a request. Whoever produces an answer (a static document, an error answer, a
// method's answer, the response writer, and the programs, includes, listings and the proxy that
// plug in through content_producers.h) reports here what the answer came to and what it did to
// the connection; none of them writes a request's line into the access or proxy log, or decides
// about keep-alive, itself.
//
// The keep-alive decision is taken in two places: before an answer's header is built (KeepsAlive,
// which gives the header its Connection line, after the answer's own reasons to close:
// EndsConnection) and once the request is over (EndRequest, whose verdict the connection thread
// follows: read on or close). What every answer must do about its connection is decided in these
// functions, so that no producer has to: a request body that no producer read is read and
// dropped (a little of it, for a little while) or the connection closes, so that it is never
// taken for the next request; and once an answer ended the connection, nothing more is read or
// sent on it, not even a request that was already received behind it.
#pragma once

#include <string_view>

namespace server {

class ClientConnection;
class ServerLogs;
class SocketIo;
struct Request;

// Whether the connection is to carry another request after the answer now being built, as far as
// it is known before the answer's header goes out; the Connection line follows it. It does not
// when the request asked to close, an answer ended the connection, the request's header block
// cannot be read one way only, or more of its body is still to come than the end of the request
// would read and drop (or the client waits for a word before it sends it: Expect). A "no" binds:
// the connection then ends after the answer, whatever happens to the body meanwhile.
bool KeepsAlive(ClientConnection& c);

// The answer ends the connection (a failed send, a transfer cut short, a body that only the close
// frames, a 206, an error that closes): a Connection line built after this says close, and the
// connection closes once the answer is out.
void EndsConnection(ClientConnection& c);

// The connection is not kept after this request although its answer is whole: the server speaks
// HTTP/1.0 only.
void KeepNoConnection(ClientConnection& c);

// Reports the answer. Its log line, LogRequest + status + " " + bytes + CR LF (or the line end
// given; also kept in LogLine), goes at once to the proxy log for a proxy request and to the access log otherwise;
// with NotLog4xx On an answer of 400 or more is not logged. The only writer of request lines.
void ReportAnswer(ClientConnection& c, ServerLogs& logs, std::string_view status,
                  std::string_view bytes, std::string_view lineEnd = "\r\n");
void ReportAnswer(Request& r, std::string_view status, std::string_view bytes,
                  std::string_view lineEnd = "\r\n");

// What the connection does once a request is over.
enum class AfterRequest {
  kReadOn,  // serve a pipelined request already received, or wait for the next one while kept
  kClose,
};

// The end of the request, once its handler returned `result` (0: the connection may carry
// another request; nonzero: it must close): the final keep-alive decision. The connection reads
// on only when KeepsAlive still says so and the rest of an unread body could be read and dropped
// from `io` within the bound.
AfterRequest EndRequest(SocketIo& io, ClientConnection& c, int result);

}  // namespace server
