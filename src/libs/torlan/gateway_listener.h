// A gateway's or the SOCKS server's listener: the rows that share its port, the connections it
// serves on threads of their own, and the sockets they opened, which the listener closes when
// the program closes its listening socket, before it waits for every connection to end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/torlan/gateway_io.h"

namespace torlan {

// One row of the Gateway keys, as GateWay received it.
struct GatewayRow {
  int index = 0;
  std::string host;
  std::string delimiters;
  int serverPort = 0;
  std::string users;
};

struct ListenerRule {
  int type = 0;
  std::uint16_t port = 0;
  std::string allowed;
  std::string denied;
  std::string path;
  int idleMs = 0;  // 0: the library's own limit (GatewayTiming::idleMs)
};

class Listener;

// A client being served.
struct Connection {
  Listener* listener = nullptr;
  Peer client;
  std::string address;        // the client's, dotted
  wsa::sockaddr_in local{};   // the gateway's own end of it

  explicit Connection(SOCKET s) : client(s) {}
  // A connection to a server that the listener's end closes too; INVALID_SOCKET on failure.
  SOCKET Open(const std::string& host, int port, bool* resolved = nullptr);
  SOCKET Open(std::uint32_t address, int port);
  // A socket of this connection (a data listener, an accepted data connection) that the
  // listener's end closes too; false (and the socket closed) when the listener is ending.
  bool Adopt(SOCKET s);
  // Closes a socket of this connection.
  void Close(SOCKET s);
  // How long the connection's relays may idle.
  int IdleMs() const;
  // An entry of the listener's log (the SOCKS log or the gateway log).
  void Log(const std::string& text) const;
  // The socket trace of a relay, or none while the trace is off.
  RelayTrace Trace(const std::string& who) const;
};

class Listener {
 public:
  virtual ~Listener() = default;
  virtual const ListenerRule& rule() const = 0;
  // The rows in the order they joined.
  virtual std::vector<GatewayRow> Rows() const = 0;
  virtual bool Ending() const = 0;
  virtual bool Track(SOCKET s) = 0;
  virtual void Untrack(SOCKET s) = 0;
};

// The protocol's service of one client, on the connection's thread.
void ServePlain(Connection& c);  // SMTP, TELNET
void ServePop3(Connection& c);
void ServeFtp(Connection& c);
void ServeSocks(Connection& c);

// The protocol's name in the gateway log.
const char* ProtocolName(int type);

// The first row whose users admit `user`: "*" and an empty list admit everyone, otherwise the
// names of the ", "-separated list, exactly. Null when none does.
const GatewayRow* RowForUser(const std::vector<GatewayRow>& rows, const std::string& user);

// "name<d>host" split at the last of the row's delimiter characters: the host part is empty when
// none occurs (or the row has none).
void SplitUserHost(const std::string& text, const std::string& delimiters, std::string* user,
                   std::string* host);

}  // namespace torlan
