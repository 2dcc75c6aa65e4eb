#include "proxy/origin_fetch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "proxy/chunked_decoder.h"
#include "proxy/request_rewrite.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/error_response.h"
#include "server/error_texts.h"
#include "server/http_window.h"
#include "server/request_end.h"
#include "server/socket_io.h"
#include "shell/value_reader.h"
// After the window layer's headers, whose MAKEWORD is a function.
#include "platform/winsock/winsock.h"

namespace proxy {
namespace {

using server::ClientConnection;
using server::SocketIo;

constexpr std::size_t kBlockMin = 8192;
// An origin that sends nothing for this long ends the response: without a length, and with one.
constexpr DWORD kIdleOpenEndedMs = 301 * 1000;
constexpr DWORD kIdleWithLengthMs = 601 * 1000;

std::string Formatted(const char* format, int a, int b = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Closes the origin socket when the fetch ends, however it ends.
struct OriginSocket {
  SOCKET s = INVALID_SOCKET;
  ~OriginSocket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

// The response's framing, from its status and header block.
struct ResponseHead {
  int status = 0;
  std::string block;  // status line, header lines, blank line
  bool chunked = false;
  bool hasLength = false;
  std::int64_t length = 0;
};

bool ParseResponseHead(std::string_view text, ResponseHead* head) {
  head->block = std::string(text);
  const std::size_t blank = head->block.find(' ');
  const std::size_t lineEnd = head->block.find('\n');
  if (blank == std::string::npos || blank > lineEnd) return false;
  std::string_view code = std::string_view(head->block).substr(blank);
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  if (code.size() < 3) return false;
  head->status = 0;
  for (int i = 0; i < 3; ++i) {
    if (code[i] < '0' || code[i] > '9') return false;
    head->status = head->status * 10 + (code[i] - '0');
  }
  std::string value;
  if (FindHeaderValue(head->block, "Transfer-Encoding", &value))
    head->chunked = value.find("chunked") != std::string::npos ||
                    value.find("Chunked") != std::string::npos;
  if (!head->chunked && FindHeaderValue(head->block, "Content-Length", &value)) {
    char* end = nullptr;
    const long long length = std::strtoll(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || length < 0) return false;
    head->hasLength = true;
    head->length = length;
  }
  return true;
}

class Fetch {
 public:
  explicit Fetch(server::Request& r)
      : r_(r), c_(r.conn), s_(r.settings), io_(r.window.Io()),
        buffer_(std::max<std::size_t>(kBlockMin, r.settings.InBufSize)) {}

  int Run();

 private:
  void ErrorLog(const std::string& line) { r_.window.WriteErrorLog(line.c_str()); }
  int Resolve(const ProxyTarget& target, wsa::sockaddr_in* address);
  bool SendBody(SOCKET origin);
  bool ReceiveHead(SOCKET origin, ResponseHead* head, std::string* rest);
  void RelayBody(SOCKET origin, const ResponseHead& head, std::string rest);
  bool ToClient(std::string_view bytes, bool chunked) {
    if (bytes.empty()) return true;
    return io_.SendChunk(c_.link.Socket, bytes.data(), static_cast<int>(bytes.size()), chunked) >= 0;
  }

  server::Request& r_;
  ClientConnection& c_;
  const shell::Settings& s_;
  SocketIo& io_;
  std::vector<char> buffer_;
  std::int64_t received_ = 0;
  bool head_ = false;
};

int Fetch::Resolve(const ProxyTarget& target, wsa::sockaddr_in* address) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<std::uint16_t>(target.port));
  c_.proxy.OriginPort = target.port;
  // A dotted address needs no lookup.
  const std::uint32_t dotted = inet_addr(target.host.c_str());
  if (dotted != INADDR_NONE || target.host == "255.255.255.255") {
    address->sin_addr.s_addr = dotted;
    c_.proxy.OriginHost = target.host;
    c_.proxy.OriginResolved = 1;
    return 0;
  }
  hostent* entry = gethostbyname(target.host.c_str());
  if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
    char line[1100];
    std::snprintf(line, sizeof line,
                  "Connection reset during looking up host %.1000s for Thread %d\r\n",
                  target.host.c_str(), r_.slot);
    ErrorLog(line);
    c_.proxy.OriginHost.clear();
    return server::kProxyNoDnsEntry;
  }
  std::memcpy(&address->sin_addr.s_addr, entry->h_addr_list[0], 4);
  c_.proxy.OriginHost = target.host.substr(0, 255);
  c_.proxy.OriginPort = target.port;
  return 0;
}

// The request body, as its Content-Length frames it, from the client to the origin.
bool Fetch::SendBody(SOCKET origin) {
  for (;;) {
    const int n = c_.ReadBody(io_, buffer_.data(), static_cast<int>(buffer_.size()));
    if (n == 0) return true;
    if (n < 0) return false;
    if (io_.SendAll(origin, buffer_.data(), n, 0) != n) {
      ErrorLog(Formatted("Proxy: Can't send (socket error %d)\r\n", WSAGetLastError()));
      return false;
    }
  }
}

// The response's header block; interim (1xx) answers other than 101 are passed over.
bool Fetch::ReceiveHead(SOCKET origin, ResponseHead* head, std::string* rest) {
  std::string text;
  for (;;) {
    std::size_t end = text.find("\r\n\r\n");
    std::size_t next = end == std::string::npos ? std::string::npos : end + 4;
    const std::size_t lf = text.find("\n\n");
    if (lf != std::string::npos && (next == std::string::npos || lf + 2 < next)) next = lf + 2;
    if (next != std::string::npos) {
      if (!ParseResponseHead(std::string_view(text).substr(0, next), head)) return false;
      text.erase(0, next);
      if (head->status >= 100 && head->status < 200 && head->status != 101) {
        *head = ResponseHead{};
        continue;
      }
      *rest = std::move(text);
      return true;
    }
    if (text.size() > buffer_.size() * 8) return false;  // no end of the header block in sight
    if (io_.WaitReadable(origin, kIdleOpenEndedMs) != 1) return false;
    const int n = io_.Recv(origin, buffer_.data(), static_cast<int>(buffer_.size()), 0);
    if (n < 0) ErrorLog(Formatted("Proxy: nSocket[%d] error %d\r\n", origin, WSAGetLastError()));
    if (n <= 0) return false;
    received_ += n;
    text.append(buffer_.data(), static_cast<std::size_t>(n));
  }
}

void Fetch::RelayBody(SOCKET origin, const ResponseHead& head, std::string rest) {
  // A HEAD's answer, a 204 and a 304 end with their header block.
  if (head_ || head.status == 204 || head.status == 304) return;
  if (head.chunked) {
    ChunkedDecoder decoder;
    bool clientGone = false;
    auto data = [&](std::string_view piece) {
      if (!clientGone && !ToClient(piece, true)) clientGone = true;
    };
    ChunkedDecoder::State state = decoder.Feed(rest, data);
    while (state == ChunkedDecoder::State::kBody && !clientGone) {
      if (io_.WaitReadable(origin, kIdleOpenEndedMs) != 1) break;
      const int n = io_.Recv(origin, buffer_.data(), static_cast<int>(buffer_.size()), 0);
      if (n <= 0) break;
      received_ += n;
      state = decoder.Feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), data);
    }
    // Only a body that came whole gets its last chunk: a cut one stays visibly cut.
    if (state == ChunkedDecoder::State::kDone && !clientGone)
      io_.SendAll(c_.link.Socket, "0\r\n\r\n", 5, 0);
    return;
  }
  std::int64_t left = head.hasLength ? head.length : INT64_MAX;
  if (static_cast<std::int64_t>(rest.size()) > left) rest.resize(static_cast<std::size_t>(left));
  if (!ToClient(rest, false)) return;
  left -= static_cast<std::int64_t>(rest.size());
  const DWORD idle = head.hasLength ? kIdleWithLengthMs : kIdleOpenEndedMs;
  while (left > 0) {
    if (io_.WaitReadable(origin, idle) != 1) return;
    const int capacity = static_cast<int>(std::min<std::int64_t>(left, buffer_.size()));
    const int n = io_.Recv(origin, buffer_.data(), capacity, 0);
    if (n <= 0) return;
    received_ += n;
    left -= n;
    if (!ToClient(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), false)) return;
  }
}

int Fetch::Run() {
  server::EndsConnection(c_);
  c_.FindHeaderEnd();
  c_.ParseRequestHeaders();
  const std::string_view text(c_.buffer.IncomingDataBuffer,
                              static_cast<std::size_t>(std::max(0, c_.buffer.BytesInBuffer)));
  const std::optional<server::HeaderBlockEnd> end = c_.HeaderBlock();
  const server::RequestFraming framing = c_.Framing();
  std::string block(text.substr(0, end ? end->next : 0));
  const std::string firstLine = block.substr(0, std::min(block.find_first_of("\r\n"), std::size_t{1024}));
  c_.request.LogRequest = c_.link.LogPrefix + "\"" + server::EscapeForLog(firstLine) + "\" ";
  // A body this proxy could not frame as the origin will (a chunked request among them) is
  // refused rather than passed on for the origin to read as it likes.
  if (!end || !framing.sound) {
    server::Refuse(r_, 400, server::kStatusInvalid, server::texts::kInvalidRequest);
    server::SendErrorResponse(r_);
    return server::kProxyFetched;
  }
  c_.request.ContentLength = framing.length;
  head_ = shell::StartsWithIgnoringAsciiCase(block, "HEAD ");
  ProxyTarget target = RewriteProxyRequest(block, s_);
  AddProxyHeaders(block, s_, c_.link.RemoteAddr, r_.window.HostName);

  wsa::sockaddr_in address;
  if (int failed = Resolve(target, &address)) return failed;
  OriginSocket origin;
  origin.s = socket(AF_INET, SOCK_STREAM, 0);
  if (origin.s == INVALID_SOCKET) {
    char line[1200];
    std::snprintf(line, sizeof line, "Proxy: Can't open socket: %.1023s (socket error %d)\r\n",
                  c_.request.LogRequest.c_str(), WSAGetLastError());
    ErrorLog(line);
    return server::kProxyNoConnection;
  }
  if (connect(origin.s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ErrorLog(Formatted("Proxy: Can't connect the server (socket error %d)\r\n", WSAGetLastError()));
    return server::kProxyNoConnection;
  }
  c_.proxy.OriginSocket = origin.s;
  if (io_.SendAll(origin.s, block.data(), static_cast<int>(block.size()), 0) !=
      static_cast<int>(block.size())) {
    ErrorLog(Formatted("Proxy: Can't send (socket error %d)\r\n", WSAGetLastError()));
    c_.proxy.OriginSocket = INVALID_SOCKET;
    return server::kProxyNoConnection;
  }
  // A body that stops short ends the fetch; the client, if still there, gets the 500 page.
  if (!SendBody(origin.s)) {
    c_.proxy.OriginSocket = INVALID_SOCKET;
    return server::kProxyNoConnection;
  }
  ResponseHead head;
  std::string rest;
  if (!ReceiveHead(origin.s, &head, &rest)) {
    c_.proxy.OriginSocket = INVALID_SOCKET;
    return server::kProxyNoConnection;
  }
  // The hop-by-hop lines are this connection's own; the client's ends after this answer.
  std::string out = head.block;
  RemoveHeaderLines(out, "Proxy-", false);
  for (const char* name : {"Keep-Alive", "Trailers", "Connection", "Transfer-Encoding", "Via"})
    RemoveHeaderLines(out, name, true);
  if (head.chunked && !head_) AddHeaderLine(out, "Transfer-Encoding: chunked\r\n");
  AddHeaderLine(out, "Connection: close\r\n");
  // A body already received goes out with the header block in one send: a second small send
  // would wait for the client's delayed acknowledgement of the first.
  const bool bodyless = head_ || head.status == 204 || head.status == 304;
  if (!head.chunked && !bodyless && !rest.empty()) {
    const std::int64_t take =
        head.hasLength ? std::min<std::int64_t>(head.length, rest.size()) : rest.size();
    out.append(rest, 0, static_cast<std::size_t>(take));
    head.length -= take;
    rest.clear();
  }
  if (io_.SendAll(c_.link.Socket, out.data(), static_cast<int>(out.size()), 0) ==
      static_cast<int>(out.size())) {
    RelayBody(origin.s, head, std::move(rest));
  }
  c_.proxy.OriginSocket = INVALID_SOCKET;
  server::ReportAnswer(r_, std::to_string(head.status), std::to_string(received_));
  return server::kProxyFetched;
}

}  // namespace

int ProxyHttp(server::Request& r) { return Fetch(r).Run(); }

}  // namespace proxy
