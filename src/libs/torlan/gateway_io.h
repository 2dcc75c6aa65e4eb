// The gateways' and the SOCKS server's work on the program's sockets: the calls the program
// handed over, their time limits, line and byte reads with a deadline, whole sends, connecting
// to a server by name, and the two-way relay that ends when both sides closed, one fails, or
// nothing moved for the idle limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "libs/torlan/torlan_api.h"

namespace torlan {

// The program's calls, or null before setGatewayCalls.
const GatewayCalls* Calls();

// The time limits of every gateway and SOCKS connection (tests shorten them).
struct GatewayTiming {
  // For a client's greeting, SOCKS request or login line, a server's greeting and a data
  // connection to come.
  int handshakeMs = 30 * 1000;
  // A relay with no byte either way for this long ends, where the start passes no time-out.
  int idleMs = 300 * 1000;
  // A send that nothing takes for this long fails.
  int sendMs = 60 * 1000;
};
GatewayTiming& Timing();

inline constexpr int kRelayBlock = 65536;

// One end of a connection, with the bytes read from it that no one has taken yet.
class Peer {
 public:
  explicit Peer(SOCKET s) : socket_(s) {}
  SOCKET socket() const { return socket_; }
  std::string& pending() { return pending_; }

  // One line ending in LF, without its CR LF, read within timeoutMs; false when the peer closed
  // or failed first, the time ran out, or the line grew past maxLength.
  bool ReadLine(std::string* line, int timeoutMs, std::size_t maxLength = 4096);
  // Exactly `length` bytes within timeoutMs.
  bool ReadExact(char* out, std::size_t length, int timeoutMs);
  bool Send(std::string_view data);
  // One read of what the peer sent (the caller waited for it) added to pending(); false when
  // the peer closed or failed.
  bool ReadSome();

 private:
  enum class FillResult { kMore, kNothingYet, kEnded };
  // Adds what the peer sends within timeoutMs to pending_: kEnded when it closed or failed.
  FillResult Fill(int timeoutMs);

  SOCKET socket_;
  std::string pending_;
};

// Bytes passed each way by a relay.
struct RelayCounts {
  long long toServer = 0;
  long long toClient = 0;
};

// Sees every block a relay passes, for the socket trace log.
using RelayTrace = std::function<void(bool toServer, const char* data, int length)>;

// Passes first what each peer has pending, then the bytes both ways until both sides closed,
// one fails, or nothing came for idleMs. A side's close is passed on as the end of what the
// other receives.
RelayCounts Relay(Peer& client, Peer& server, int idleMs, const RelayTrace& trace = nullptr);

// A connection to host:port (a name or a dotted address), with the send bound set;
// INVALID_SOCKET when the name has no address or the connect fails (*resolved says which).
SOCKET ConnectTo(const std::string& host, int port, bool* resolved = nullptr);
SOCKET ConnectTo(std::uint32_t address, int port);

// Sets the send bound on a socket the library did not open itself.
void BoundSends(SOCKET s);

// The dotted form of an address in network byte order.
std::string DottedAddress(std::uint32_t address);
// "a.b.c.d" into network byte order; false unless it is exactly that form.
bool ParseDotted(std::string_view text, std::uint32_t* address);

std::uint16_t PortOf(const wsa::sockaddr_in& address);

// Closes a socket through the program (INVALID_SOCKET is left alone).
void CloseSocket(SOCKET s);

}  // namespace torlan
