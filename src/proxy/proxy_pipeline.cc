// The proxy's loop over the requests a client wrote at once: each next request found in the
// buffer, made the current one and fetched, in the order they came.
#include "proxy/proxy_pipeline.h"

#include <cstdio>
#include <string>

#include "platform/win32/clock.h"
#include "proxy/fetch_timing.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/header_block.h"
#include "server/http_window.h"
#include "server/request_end.h"
#include "server/request_handler.h"
#include "server/socket_io.h"
#include "text/ascii.h"
// After the window layer's headers, whose MAKEWORD is a function.
#include "platform/winsock/winsock.h"

namespace proxy {
namespace {

using server::ClientConnection;

std::string_view Received(const ClientConnection& c) {
  if (c.buffer.IncomingDataBuffer == nullptr || c.buffer.BytesInBuffer <= 0) return {};
  return std::string_view(c.buffer.IncomingDataBuffer, static_cast<std::size_t>(c.buffer.BytesInBuffer));
}

// Receives more of what the client sends into the request buffer: false when the buffer is
// full, the client sent nothing within a pass, closed, or failed.
bool ReceiveMore(server::Request& r) {
  ClientConnection& c = r.conn;
  if (c.buffer.iSpaceRemaining <= 0 || c.buffer.BytesRead != c.buffer.BytesInBuffer) return false;
  server::SocketIo& io = r.window.Io();
  if (io.WaitReadable(c.link.Socket, Timing().passMs) != 1) return false;
  const int n = io.Recv(c.link.Socket, c.buffer.IncomingDataBuffer + c.buffer.BytesRead,
                        c.buffer.iSpaceRemaining, 0);
  if (n <= 0) return false;
  c.NoteReceived(n);
  return true;
}

// Where the request behind the current one starts, once its header block is whole (the rest of
// a block cut by the client's sends is waited for a little); none when no request that this
// loop serves follows.
std::optional<std::size_t> FollowingRequest(server::Request& r) {
  ClientConnection& c = r.conn;
  const std::optional<server::HeaderBlockEnd> end = c.HeaderBlock();
  if (!end) return std::nullopt;
  const server::RequestFraming framing = c.Framing();
  if (!framing.sound || !MayBeFollowed(Received(c))) return std::nullopt;
  const std::size_t start = end->next + static_cast<std::size_t>(framing.length);
  // Line ends after a request are no request (nor worth waiting for).
  if (start >= Received(c).size() ||
      Received(c).find_first_not_of("\r\n", start) == std::string_view::npos)
    return std::nullopt;
  for (int pass = 0; !server::FindHeaderBlockEnd(Received(c).substr(start)); ++pass) {
    if (pass >= Timing().pipelineRestPasses || !ReceiveMore(r)) return std::nullopt;
  }
  if (!IsHttpRequest(Received(c).substr(start))) return std::nullopt;
  return start;
}

// The next request becomes the current one: its bytes at the buffer's start, a fresh request
// record, its own version and Connection line.
bool TakeNextRequest(server::Request& r) {
  ClientConnection& c = r.conn;
  c.ResetRequest();
  if (!c.ShiftToNextRequest()) return false;
  c.proxy.IsProxyRequest = 1;
  c.ParseVersionAndConnection();
  const server::RequestLine line = server::ReadRequestLine(Received(c));
  r.method = line.method;
  r.url = line.url;
  r.rawUrl = line.url;
  r.now = win32::CurrentUnixTime();
  return true;
}

bool Answered(int result) {
  return result == server::kProxyFetched || result == server::kProxyFromCache ||
         result == server::kProxyDirectoryRedirect;
}

}  // namespace

bool MayBeFollowed(std::string_view text) {
  for (std::string_view method : {"GET ", "HEAD ", "OPTIONS "}) {
    if (ascii::StartsWithIgnoringCase(text, method)) return true;
  }
  return false;
}

bool IsHttpRequest(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  std::string_view url = text.substr(blank);
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  return ascii::StartsWithIgnoringCase(url, "http://");
}

int ServePipeline(server::Request& r, int (*serve)(server::Request&)) {
  ClientConnection& c = r.conn;
  for (;;) {
    const std::optional<std::size_t> next = FollowingRequest(r);
    if (next) {
      char line[160];
      std::snprintf(line, sizeof line, "Proxy: Info: pipeline request for thread %d, socket %d\r\n",
                    r.slot, static_cast<int>(c.link.Socket));
      r.window.WriteErrorLog(line);
    } else {
      // The answer now served is the connection's last: it says so.
      server::EndsConnection(c);
    }
    const int result = serve(r);
    // A request that failed gets its page from the handler, and the connection ends with it.
    if (!Answered(result)) {
      server::EndsConnection(c);
      return result;
    }
    if (!next || c.link.bPersistent != 1 || !TakeNextRequest(r)) {
      server::EndsConnection(c);
      return result;
    }
  }
}

}  // namespace proxy
