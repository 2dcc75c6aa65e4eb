// The request handler: serves one request whose header block is at the start of a connection
// slot's request buffer, through fixed phases (header end, language, proxy gate, request line,
// decoding, path checks, access control, request headers, log line, negotiation, busy limit) to
// the producer of its answer chosen by the method.
#pragma once

#include <string>
#include <string_view>

namespace server {

class httpWindow;
struct Request;

// 0 when the answer is complete and the connection may carry another request (as bPersistent
// says), -1 when the connection must close. `kind` is the listener's service offset.
int ServeRequest(httpWindow& window, int slot, int kind);

// The request line's method and URL as the handler reads them: the method up to the first blank
// (`methodEnded` false when the line ends before a blank); the URL after the blanks, up to a
// blank, '?', CR, LF or the end, at most 1023 characters. *urlEnd is where the URL ended in the
// text.
struct RequestLine {
  std::string method;
  std::string url;
  bool methodEnded = false;
  std::size_t urlEnd = 0;
};
RequestLine ReadRequestLine(std::string_view text);

}  // namespace server
