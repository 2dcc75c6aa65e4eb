// The socket layer's core: the table of socket numbers and the operations on them, in plain
// types so that both halves of the layer include it (winsock.h and glibc's socket headers cannot
// meet in one file). winsock_api.cc and select.cc turn the WinSock calls into these.
//
// Socket numbers are our own: a 32-bit counter that only grows, mapped to a Linux descriptor, so
// a number is never reused and a stale number can never reach another socket or file. Each entry
// counts the calls in flight on it (shared ownership). Close removes the number at once; when
// another thread is in a call on it, Close first shuts the socket down, which wakes that thread
// (close alone wakes nobody on Linux), and the thread's call then fails with WSAENOTSOCK instead of
// the 0 or EPIPE the kernel gives after a shutdown. The descriptor is closed when the last call
// in flight leaves.
//
// Every operation returns -1 (or INVALID_SOCKET) on failure with the thread's last error set to a
// WinSock code; before Startup or after the last Cleanup it fails with WSANOTINITIALISED.
#pragma once

#include <cstdint>

#include "platform/winsock/wsa_types.h"

namespace winsock {

// An IPv4 address and port, both in network byte order, as in sockaddr_in.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// Message flags, with WinSock's values.
inline constexpr int kMsgOob = 1;
inline constexpr int kMsgPeek = 2;
inline constexpr int kMsgDontRoute = 4;
inline constexpr int kMsgMore = 0x8000;

enum class ShutdownHow { kReceive, kSend, kBoth };

// The socket options the layer carries. kLinger takes (on, seconds); kSendTimeout milliseconds (0:
// a send waits as long as it takes); the others one int.
enum class SocketOption {
  kReuseAddr,
  kKeepAlive,
  kLinger,
  kOobInline,
  kRecvBuffer,
  kSendBuffer,
  kNoDelay,
  kSendTimeout,
  kDeferAccept,  // write only: seconds a listener holds back a connection that sent nothing
  kError,        // read only: the pending error as a WinSock code, 0 for none
  kType,         // read only: always the stream type, 1
  kAcceptConn,   // read only: listen() was called
};

// One socket of a Wait: what to wait for, and what was found.
struct WaitItem {
  SOCKET socket;
  bool read = false;
  bool write = false;
  bool except = false;
  bool readable = false;
  bool writable = false;
  bool exceptional = false;
};

// Process-wide registration count (WSAStartup / WSACleanup). Startup ignores SIGPIPE for the
// process and returns 0 or WSASYSNOTREADY. Cleanup fails with WSANOTINITIALISED at zero; the
// Cleanup that reaches zero closes every socket still in the table.
int Startup();
int Cleanup();
// False, with WSANOTINITIALISED set, when no registration is held.
bool RequireStartup();

SOCKET OpenStream();
// Refuses with WSAEADDRINUSE an address and port that another open socket of the table already
// has (Linux would let both bind before listen and give the port to the first that listens).
int Bind(SOCKET s, const Endpoint& local);
int Listen(SOCKET s, int backlog);
SOCKET Accept(SOCKET s, Endpoint* peer);
int Connect(SOCKET s, const Endpoint& remote);
int Recv(SOCKET s, void* buf, int len, int flags);
int Send(SOCKET s, const void* buf, int len, int flags);
// Send's rules for up to len bytes of the descriptor fileFd from offset (sendfile).
int SendFromFile(SOCKET s, int fileFd, std::int64_t offset, int len);
int Shutdown(SOCKET s, ShutdownHow how);
int Close(SOCKET s);
int LocalName(SOCKET s, Endpoint* local);
int PeerName(SOCKET s, Endpoint* remote);
int SetOption(SOCKET s, SocketOption option, int value, int seconds = 0);
int GetOption(SOCKET s, SocketOption option, int* value, int* seconds = nullptr);
int SetNonBlocking(SOCKET s, bool on);
int BytesReadable(SOCKET s, unsigned* count);
// The bytes sent and not yet acknowledged by the peer, or not sent yet.
int BytesUnsent(SOCKET s, unsigned* count);
// Waits up to timeoutMs (-1: no limit) until one of the items is ready; returns the number of
// ready conditions (a socket readable and exceptional counts 2), 0 on time-out, -1 on error.
int Wait(WaitItem* items, int count, int timeoutMs);

}  // namespace winsock
