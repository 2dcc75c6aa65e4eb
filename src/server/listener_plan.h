// Which listening sockets a start makes from the settings: for the HTTP and SSL ports an own
// socket or none; for the proxy, the FTP proxy and the SSL-tunnel proxy an own socket, another
// service's socket shared, or none. And the service offset an accept thread gives the
// connections of its socket, which tells the connection thread what kind of listener took them.
#pragma once

#include <cstdint>

#include "shell/settings.h"

namespace server {

// Where a service's socket comes from. kHttpByAddress: the HTTP socket, which listens on every
// address of the listener's port, serves it for the connections that arrive on `ProxyIP` (Linux
// refuses a listener on one address beside another on every address of the same port).
enum class SocketSource { kNone, kOwn, kHttp, kProxy, kFtpProxy, kHttpByAddress };

// Service offsets of the accepting socket.
inline constexpr int kOffsetPlain = 0;         // HTTP, SSL port, virtual host
inline constexpr int kOffsetSharedProxy = 1000;  // any of those while the proxy shares HTTP's
inline constexpr int kOffsetProxy = 2000;
inline constexpr int kOffsetFtpProxy = 3000;
inline constexpr int kOffsetTunnel = 4000;

// The proxy socket's source; `haveHttpSocket` tells whether the HTTP socket was made.
SocketSource PlanProxySocket(const shell::Settings& s, bool haveHttpSocket);
SocketSource PlanFtpProxySocket(const shell::Settings& s, bool haveProxySocket);
SocketSource PlanTunnelSocket(const shell::Settings& s, bool haveProxySocket, bool haveFtpSocket);
// kHttpByAddress in place of kOwn for a proxy listener on `port` that the HTTP socket on every
// address serves: `ProxyIP` names one address and the HTTP socket (without virtual hosts) listens
// on that port. With `ProxyIP` "*.*.*.*" (or a text that reads as every address or none) the own
// socket stays, and the start reports its failure.
SocketSource ShareWildcardPort(const shell::Settings& s, SocketSource planned, int port,
                               bool haveHttpSocket);

// The listening sockets of a running server (-1: none), as the service offset reads them.
struct ListeningSockets {
  std::int32_t http = -1, ssl = -1, proxy = -1, ftp = -1, tunnel = -1;
};

// The service offset of connections accepted on `socket`, tested in the order 4000, 3000, 2000,
// 1000, 0.
int ServiceOffset(const shell::Settings& s, const ListeningSockets& sockets, std::int32_t socket);

// A listener served by `socket` for the connections whose local address is `address` (network
// order): their service offset is `offset`. Offset -1: none, every connection gets the socket's.
struct AddressListener {
  std::uint32_t address = 0;
  int offset = -1;
};
AddressListener AddressListenerOf(const shell::Settings& s, const ListeningSockets& sockets,
                                  std::int32_t socket);

}  // namespace server
