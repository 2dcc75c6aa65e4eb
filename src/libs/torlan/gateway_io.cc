// The gateways' socket work: the program's calls with their time limits, reads against a
// deadline, whole sends, connects by name and the two-way relay.
#include "libs/torlan/gateway_io.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "libs/torlan/torlan_exports.h"
#include "platform/win32/os_threads.h"

// Carries the sockets' traffic through the table of calls that setGatewayCalls copies in. A Peer
// keeps bytes it has read but not handed out in pending_, so a read may take more than was asked
// and leave the rest for the next one. ReadLine and ReadExact fill that buffer against one
// deadline. Relay first empties both buffers and then moves blocks with Pass straight from socket
// to socket. The reads, sends and connects use the table without checking for it, so
// setGatewayCalls must come first.
static_assert(std::is_same_v<decltype(&setGatewayCalls), torlan::SetGatewayCallsFn>);

namespace torlan {
namespace {

GatewayCalls gatewayCalls;
// Atomic because connection threads read it. It is set after the table is filled, so a thread that
// first sees true also sees the whole table.
std::atomic<bool> haveCalls{false};

const SocketCalls& Sockets() { return gatewayCalls.sockets; }

// Offers at most kRelayBlock bytes at a time and moves on by what was taken: 150000 bytes go as
// 65536, 65536 and 18928 when each piece is taken whole. Zero length succeeds without a call.
bool SendAll(SOCKET s, const char* data, std::size_t length) {
  while (length > 0) {
    const int piece = static_cast<int>(std::min<std::size_t>(length, kRelayBlock));
    const int n = Sockets().send(s, data, piece);
    // Zero counts as failure too, as the loop would otherwise spin without progress.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// One read from `from` passed to `to`.
bool Pass(Peer& from, Peer& to, bool* open, long long* count, bool toServer, const RelayTrace& trace,
          char* block) {
  const int n = Sockets().recv(from.socket(), block, kRelayBlock);
  if (n < 0) return false;
  // The end of one direction is no failure: `to` learns that no more comes, while its own bytes
  // can still flow back until it closes as well.
  if (n == 0) {
    *open = false;
    Sockets().shutdownSend(to.socket());
    return true;
  }
  // Traced and counted before the send, so the totals include a block whose send then fails.
  if (trace) trace(toServer, block, n);
  *count += n;
  return SendAll(to.socket(), block, static_cast<std::size_t>(n));
}

}  // namespace

const GatewayCalls* Calls() { return haveCalls ? &gatewayCalls : nullptr; }

GatewayTiming& Timing() {
  static GatewayTiming timing;
  return timing;
}

Peer::FillResult Peer::Fill(int timeoutMs) {
  char block[4096];
  // There is one socket to wait for, so it fills both places. A negative time becomes 0, a mere
  // look.
  const int ready = Sockets().waitEither(socket_, socket_, std::max(timeoutMs, 0));
  if (ready == 0) return FillResult::kNothingYet;
  if (ready < 0) return FillResult::kEnded;
  const int n = Sockets().recv(socket_, block, sizeof block);
  if (n <= 0) return FillResult::kEnded;
  pending_.append(block, static_cast<std::size_t>(n));
  return FillResult::kMore;
}

namespace {

// Milliseconds left until a deadline.
class Deadline {
 public:
  explicit Deadline(int ms) : end_(win32::os::MonotonicMs() + ms) {}
  // Never negative: of 30000 ms, 18000 are left after 12000, and 0 once the time has passed.
  int Left() const {
    const std::int64_t left = end_ - win32::os::MonotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  std::int64_t end_;
};

}  // namespace

// A line already in pending_ is returned without touching the socket, even with no time left.
bool Peer::ReadLine(std::string* line, int timeoutMs, std::size_t maxLength) {
  const Deadline deadline(timeoutMs);
  while (true) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      // The limit counts a CR as well. For "USER a\r\n" `end` is 7, `cut` becomes 6 and 8 bytes
      // leave pending_.
      if (end > maxLength) return false;
      std::size_t cut = end;
      if (cut > 0 && pending_[cut - 1] == '\r') --cut;
      line->assign(pending_, 0, cut);
      pending_.erase(0, end + 1);
      return true;
    }
    // The whole wait counts, however the bytes come in pieces: each piece waits what is left.
    const int left = deadline.Left();
    // Checked before each read, so a peer that never sends LF adds at most one block beyond
    // maxLength.
    if (pending_.size() > maxLength || left <= 0) return false;
    if (Fill(left) == FillResult::kEnded) return false;
  }
}

// On failure the bytes that did come stay in pending_; on success so does any surplus.
bool Peer::ReadExact(char* out, std::size_t length, int timeoutMs) {
  const Deadline deadline(timeoutMs);
  while (pending_.size() < length) {
    const int left = deadline.Left();
    if (left <= 0 || Fill(left) == FillResult::kEnded) return false;
  }
  std::copy_n(pending_.data(), length, out);
  pending_.erase(0, length);
  return true;
}

bool Peer::ReadSome() {
  char block[4096];
  const int n = Sockets().recv(socket_, block, sizeof block);
  if (n <= 0) return false;
  pending_.append(block, static_cast<std::size_t>(n));
  return true;
}

bool Peer::Send(std::string_view data) { return SendAll(socket_, data.data(), data.size()); }

RelayCounts Relay(Peer& client, Peer& server, int idleMs, const RelayTrace& trace) {
  RelayCounts counts;
  // Bytes that came along with the last line read sit in pending(), where Pass never looks.
  // Without this step they would be lost.
  auto flush = [&](Peer& from, Peer& to, long long* count, bool toServer) {
    std::string& bytes = from.pending();
    if (bytes.empty()) return true;
    if (trace) trace(toServer, bytes.data(), static_cast<int>(bytes.size()));
    *count += static_cast<long long>(bytes.size());
    const bool sent = to.Send(bytes);
    bytes.clear();
    return sent;
  };
  if (!flush(client, server, &counts.toServer, true) || !flush(server, client, &counts.toClient, false))
    return counts;
  // One block per thread keeps 64 KB off the stack. Both directions can share it because Pass has
  // sent the block before it returns.
  static thread_local char block[kRelayBlock];
  bool clientOpen = true, serverOpen = true;
  while (clientOpen || serverOpen) {
    // A side that closed is readable for ever: only the open ones are waited for.
    const SOCKET first = clientOpen ? client.socket() : server.socket();
    const SOCKET second = serverOpen ? server.socket() : client.socket();
    const int ready = Sockets().waitEither(first, second, idleMs);
    if (ready <= 0) break;
    const bool clientReady = clientOpen && (ready & 1) != 0;
    // Bit 1 stands for the first socket and bit 2 for the second. Once the client has closed, both
    // places hold the server's socket, so either bit means the server.
    const bool serverReady = serverOpen && (clientOpen ? (ready & 2) != 0 : ready != 0);
    if (clientReady && !Pass(client, server, &clientOpen, &counts.toServer, true, trace, block)) break;
    if (serverReady && !Pass(server, client, &serverOpen, &counts.toClient, false, trace, block)) break;
  }
  return counts;
}

void BoundSends(SOCKET s) { gatewayCalls.sendTimeout(s, Timing().sendMs); }

SOCKET ConnectTo(std::uint32_t address, int port) {
  if (port <= 0 || port > 65535) return INVALID_SOCKET;
  wsa::sockaddr_in to{};
  to.sin_family = 2;  // AF_INET
  // Network byte order: 8080 is 0x1F90 and is stored as 0x901F.
  to.sin_port = static_cast<std::uint16_t>((port >> 8) | ((port & 0xff) << 8));
  to.sin_addr.s_addr = address;
  const SOCKET s = Sockets().openStream();
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  if (Sockets().connectTo(s, &to) != 0) {
    Sockets().close(s);
    return INVALID_SOCKET;
  }
  BoundSends(s);
  return s;
}

SOCKET ConnectTo(const std::string& host, int port, bool* resolved) {
  std::uint32_t address = 0;
  const bool found = !host.empty() && Sockets().lookup(host.c_str(), &address);
  // Set before the connect, so it stays true when the name was found but the port or the connect
  // fails.
  if (resolved != nullptr) *resolved = found;
  if (!found) return INVALID_SOCKET;
  return ConnectTo(address, port);
}

std::string DottedAddress(std::uint32_t address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

bool ParseDotted(std::string_view text, std::uint32_t* address) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) {
    // The first three parts end at a dot and the last takes all that remains, so "1.2.3.4.5" fails
    // on the dot within "4.5". One to three digits a part also keep `value` from overflowing.
    const std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || dot == 0 || dot > 3) return false;
    unsigned value = 0;
    for (char c : text.substr(0, dot)) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    bytes[i] = static_cast<unsigned char>(value);
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  // Written only once all four parts are valid.
  std::copy_n(bytes, 4, reinterpret_cast<unsigned char*>(address));
  return true;
}

// Undoes the swap in ConnectTo: 0x901F gives 8080.
std::uint16_t PortOf(const wsa::sockaddr_in& address) {
  return static_cast<std::uint16_t>((address.sin_port >> 8) | ((address.sin_port & 0xff) << 8));
}

void CloseSocket(SOCKET s) {
  if (s != INVALID_SOCKET && haveCalls) Sockets().close(s);
}

}  // namespace torlan

void setGatewayCalls(const torlan::GatewayCalls* calls) {
  // Lowered before the copy, so that Calls() gives null while the table changes. A null argument
  // leaves it that way.
  torlan::haveCalls = false;
  if (calls == nullptr) return;
  torlan::gatewayCalls = *calls;
  torlan::haveCalls = true;
}

// Zero or a negative value leaves that limit as it is.
void torlanSetGatewayTimingForTest(int handshakeMs, int idleMs, int sendMs) {
  torlan::GatewayTiming& timing = torlan::Timing();
  if (handshakeMs > 0) timing.handshakeMs = handshakeMs;
  if (idleMs > 0) timing.idleMs = idleMs;
  if (sendMs > 0) timing.sendMs = sendMs;
}
