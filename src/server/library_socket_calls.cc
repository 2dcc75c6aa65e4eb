// The socket calls handed to the proxy library, on the program's one socket table.
#include "server/library_socket_calls.h"

#include "platform/winsock/host_lookup.h"
#include "platform/winsock/winsock.h"

namespace server {
namespace {

// Thin wrappers fix the address family, flags and struct sizes, so a caller passes only sockets,
// buffers and IPv4 addresses. LibrarySocketCalls gathers them in one constant table. They keep no
// state of their own; failures come back as return values, with LastError giving the socket error
// code.
SOCKET OpenStream() { return socket(AF_INET, SOCK_STREAM, 0); }

int ConnectTo(SOCKET s, const wsa::sockaddr_in* address) {
  return connect(s, reinterpret_cast<const sockaddr*>(address), sizeof *address);
}

int Send(SOCKET s, const char* data, int length) { return send(s, data, length, 0); }
int Recv(SOCKET s, char* buffer, int capacity) { return recv(s, buffer, capacity, 0); }

// Returns select's result when it is 0 (timeout) or negative (error), otherwise a bit mask: 1 for
// `a`, 2 for `b`, 3 when both are readable.
int WaitEither(SOCKET a, SOCKET b, int timeoutMs) {
  fd_set readable;
  wsa::FdZero(&readable);
  wsa::FdAdd(a, &readable);
  wsa::FdAdd(b, &readable);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = select(0, &readable, nullptr, nullptr, &timeout);
  if (n <= 0) return n;
  return (wsa::FdIsSet(a, &readable) ? 1 : 0) | (wsa::FdIsSet(b, &readable) ? 2 : 0);
}

int ShutdownSend(SOCKET s) { return shutdown(s, SD_SEND); }
int Close(SOCKET s) { return closesocket(s); }

bool Lookup(const char* name, std::uint32_t* address) {
  winsock::HostRecord record;
  // A name without addresses counts as a failure, which also keeps front() off an empty list;
  // `*address` then stays untouched.
  if (!winsock::LookupHostByName(name, &record) || record.addresses.empty()) return false;
  *address = record.addresses.front();
  return true;
}

int LastError() { return WSAGetLastError(); }

bool PeerAddress(SOCKET s, std::uint32_t* address) {
  sockaddr_in peer{};
  int length = sizeof peer;
  if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  if (peer.sin_family != AF_INET) return false;
  *address = peer.sin_addr.s_addr;
  return true;
}

}  // namespace

const torlan::SocketCalls& LibrarySocketCalls() {
  // Filled by position: ShutdownSend and Close share a signature, so the order must follow the
  // struct's fields.
  static const torlan::SocketCalls calls{OpenStream, ConnectTo, Send,  Recv,     WaitEither,
                                         ShutdownSend, Close,   Lookup, LastError,
                                         PeerAddress};
  return calls;
}

}  // namespace server
