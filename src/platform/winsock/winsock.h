// WinSock 1.1 as the system's code calls it, over BSD sockets: WSAStartup, WSACleanup,
// WSAGetLastError, socket, bind, listen, accept, connect, recv, send, shutdown, closesocket,
// select, getsockname, getpeername, setsockopt, getsockopt, ioctlsocket, gethostname,
// gethostbyname, gethostbyaddr, inet_addr, inet_ntoa, with WinSock's records, constants and codes.
//
// What differs from the BSD calls, on purpose:
// - A SOCKET is a number of ours, never reused, not a descriptor. closesocket from another thread
//   wakes a call blocked on the socket (recv, send, select, accept, connect), which then fails
//   with WSAENOTSOCK; a second closesocket fails with WSAENOTSOCK and touches nothing.
// - Failures return SOCKET_ERROR (or INVALID_SOCKET, or null) with a WinSock code in
//   WSAGetLastError (per thread), never an errno.
// - Every descriptor is close-on-exec; sends never raise SIGPIPE, and WSAStartup ignores SIGPIPE
//   for the process.
// - bind refuses an address and port another open socket already has (WSAEADDRINUSE), as
//   Windows does, and sets SO_REUSEADDR underneath, so a restart is not refused for the port's
//   old TIME_WAIT connections. A wildcard and a specific address on one port cannot both listen.
// - select waits with poll, so any socket number fits; fd_set holds up to FD_SETSIZE (64)
//   numbers, as WinSock's does.
// - Only AF_INET stream sockets exist (socket gives WSAESOCKTNOSUPPORT for other types).
// - Four things of WinSock 2 or BSD that WinSock 1.1 lacks: the send time-out SO_SNDTIMEO (a send
//   that times out with nothing taken gives WSAETIMEDOUT), ioctlsocket's FIONWRITE, send's
//   MSG_MORE (more data follows at once: the bytes wait for it to leave in the same segments),
//   and a listener's TCP_DEFER_ACCEPT (a connection is offered to accept once it has sent data).
//
// Headers: this file stands in for the BSD socket headers and cannot share a file with
// <sys/socket.h>, <netinet/in.h>, <arpa/inet.h> or <netdb.h> (the records and constants have the
// same names). It includes two glibc headers itself: <sys/select.h> and <unistd.h>, which the C++
// library already brings into nearly every file, declaring fd_set, FD_SET, select and
// gethostname. Taking them first fixes the order; then fd_set and the FD_* operations are
// redefined here as WinSock's, and gethostname is sent to the layer by a macro (a call with a
// size_t length would otherwise pick glibc's). timeval is glibc's, which has WinSock's fields.
#pragma once

#include <sys/select.h>
#include <unistd.h>

#include <cstdint>

#include "platform/win32/win_types.h"
#include "platform/winsock/wsa_errors.h"
#include "platform/winsock/wsa_types.h"

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H) || defined(_NETDB_H)
#error "winsock.h replaces the BSD socket headers: include one or the other in a file"
#endif

// ---- Types -----------------------------------------------------------------------------------

// The same types as glibc's <sys/types.h> (u_long is 64 bits here, 32 on Windows; it is used
// only for ioctlsocket's argument).
typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

using wsa::hostent;
using wsa::in_addr;
using wsa::linger;
using wsa::sockaddr;
using wsa::sockaddr_in;
using SOCKADDR = sockaddr;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;
using SOCKADDR_IN = sockaddr_in;
using PSOCKADDR_IN = sockaddr_in*;
using LPSOCKADDR_IN = sockaddr_in*;
using IN_ADDR = in_addr;
using HOSTENT = hostent;
using PHOSTENT = hostent*;
using LPHOSTENT = hostent*;
using TIMEVAL = timeval;

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using WSADATA = WSAData;
using LPWSADATA = WSAData*;

#ifndef MAKEWORD
#define MAKEWORD(low, high) \
  (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif

// ---- Constants -------------------------------------------------------------------------------

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int PF_INET = AF_INET;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_IP = 0;
inline constexpr int IPPROTO_TCP = 6;

inline constexpr std::uint32_t INADDR_ANY = 0x00000000u;
inline constexpr std::uint32_t INADDR_LOOPBACK = 0x7f000001u;  // host byte order
inline constexpr std::uint32_t INADDR_BROADCAST = 0xffffffffu;
inline constexpr std::uint32_t INADDR_NONE = 0xffffffffu;

inline constexpr int SOMAXCONN = 5;  // WinSock 1.1's value

inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
inline constexpr int MSG_DONTROUTE = 0x4;
inline constexpr int MSG_MORE = 0x8000;  // BSD's; see above

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

inline constexpr int SOL_SOCKET = 0xffff;
inline constexpr int SO_ACCEPTCONN = 0x0002;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_DONTROUTE = 0x0010;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_OOBINLINE = 0x0100;
inline constexpr int SO_DONTLINGER = ~SO_LINGER;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
// WinSock 2's send time-out: a DWORD of milliseconds, 0 for none.
inline constexpr int SO_SNDTIMEO = 0x1005;
inline constexpr int SO_ERROR = 0x1007;
inline constexpr int SO_TYPE = 0x1008;
inline constexpr int TCP_NODELAY = 0x0001;
// Not WinSock's: on a listener, an int of seconds. A connection becomes readable on the listener
// (and accept takes it) when its first bytes have come, or, when it sends nothing, once that
// many seconds have passed. 0 offers every connection at once again.
inline constexpr int TCP_DEFER_ACCEPT = 0x0009;

inline constexpr long FIONREAD = 0x4004667fL;
inline constexpr long FIONBIO = 0x8004667eL;
// Not WinSock's: the bytes the socket's send queue still holds, not yet taken by the peer (BSD's
// FIONWRITE), so that a sender can tell a peer that reads slowly from one that stopped reading.
inline constexpr long FIONWRITE = 0x40046677L;

// ---- fd_set ----------------------------------------------------------------------------------

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define FD_SETSIZE 64
#define fd_set ::wsa::FdSet
#define FD_ZERO(set) (::wsa::FdZero(set))
#define FD_SET(s, set) (::wsa::FdAdd((s), (set)))
#define FD_CLR(s, set) (::wsa::FdRemove((s), (set)))
#define FD_ISSET(s, set) (::wsa::FdIsSet((s), (set)))
static_assert(FD_SETSIZE == wsa::kFdSetSize);

namespace wsa {

inline void FdZero(FdSet* set) { set->fd_count = 0; }

// Adds a socket once; a full set stays as it is, as in WinSock.
inline void FdAdd(SOCKET s, FdSet* set) {
  for (unsigned i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) return;
  }
  if (set->fd_count < kFdSetSize) set->fd_array[set->fd_count++] = s;
}

inline void FdRemove(SOCKET s, FdSet* set) {
  unsigned kept = 0;
  for (unsigned i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] != s) set->fd_array[kept++] = set->fd_array[i];
  }
  set->fd_count = kept;
}

inline bool FdIsSet(SOCKET s, const FdSet* set) {
  for (unsigned i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) return true;
  }
  return false;
}

}  // namespace wsa

// ---- Byte order ------------------------------------------------------------------------------

inline constexpr std::uint16_t htons(std::uint16_t v) {
  return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
inline constexpr std::uint16_t ntohs(std::uint16_t v) { return htons(v); }
inline constexpr std::uint32_t htonl(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
inline constexpr std::uint32_t ntohl(std::uint32_t v) { return htonl(v); }

// ---- Calls -----------------------------------------------------------------------------------

// Registers the caller for version 1.1 (1.0 also accepted) and fills *data; returns 0 or the
// error code itself (WSAVERNOTSUPPORTED, WSAEFAULT, WSASYSNOTREADY). Registrations are counted
// for the process; the first ignores SIGPIPE.
int WSAStartup(WORD versionRequested, LPWSADATA data);
// Drops one registration. At zero registrations it fails with WSANOTINITIALISED; the call that
// drops the last one closes every socket still open, waking the threads blocked on them.
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);
// There are no blocking hooks to cancel: always fails with WSAEOPNOTSUPP, as in WinSock 2.
int WSACancelBlockingCall();

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr* name, int namelen);
// A backlog of SOMAXCONN (5) or more gets the largest queue Linux gives.
int listen(SOCKET s, int backlog);
// Blocking by default, as on Windows. A blocking accept after select reported the listener
// readable never waits for a later client: a connection that vanished in between gives
// WSAECONNRESET. The new socket takes the listener's blocking mode.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
// 0.0.0.0 and port 0 are refused with WSAEADDRNOTAVAIL, as on Windows.
int connect(SOCKET s, const sockaddr* name, int namelen);
// Flags: MSG_PEEK and MSG_OOB. Returns the bytes received, 0 when the peer closed.
int recv(SOCKET s, char* buf, int len, int flags);
// Flags: MSG_OOB, MSG_DONTROUTE and MSG_MORE. A send after shutdown(SD_SEND) fails with
// WSAESHUTDOWN.
int send(SOCKET s, const char* buf, int len, int flags);
// As one send, up to `length` bytes of an open file from byte `offset` (the file's position is
// neither used nor moved), the core of WinSock 2's TransmitFile: the bytes the socket took, fewer
// when the file ends first (0 at its end), or SOCKET_ERROR with send's codes (WSAETIMEDOUT when
// the send time-out ran out with nothing taken; WSAEBADF for a handle that is no file open for
// reading). Linux: sendfile.
int TransmitFileBytes(SOCKET s, HANDLE file, std::int64_t offset, int length);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
// nfds is ignored. Each set is reduced to its ready sockets; the result counts a socket once per
// set it is ready in, 0 on time-out. A closed socket in a set, or one closed during the wait,
// gives WSAENOTSOCK; no socket at all gives WSAEINVAL. Readable covers data, a peer's close or
// reset and a pending connection; the exception set is urgent (out-of-band) data.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           const timeval* timeout);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
// Options: SOL_SOCKET SO_REUSEADDR, SO_KEEPALIVE, SO_LINGER (linger), SO_DONTLINGER, SO_OOBINLINE,
// SO_RCVBUF, SO_SNDBUF, SO_SNDTIMEO, and IPPROTO_TCP TCP_NODELAY and TCP_DEFER_ACCEPT (setsockopt
// only, on a listener); getsockopt also SO_ERROR (a WinSock code), SO_TYPE and SO_ACCEPTCONN.
// Others give WSAENOPROTOOPT. SO_REUSEADDR is accepted but never lets two sockets share an
// address and port.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
// FIONBIO (non-zero *argp: non-blocking), FIONREAD and FIONWRITE.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// A macro, so that every call reaches the layer whatever the type of its length; a file that
// includes this header cannot use the name gethostname for anything else.
#define gethostname wsa_gethostname
// The local host name; WSAEFAULT when it does not fit in namelen bytes with its zero.
int gethostname(char* name, int namelen);
// The host entries live in one record per thread, as in WinSock: valid until the same thread's
// next gethostbyname or gethostbyaddr, and freed when the thread ends. Copy what you keep, and
// never hand the pointer to another thread. A null or empty name means the local host; a dotted
// address gives an entry named by that text. Null on failure (WSAHOST_NOT_FOUND, WSANO_DATA, ...).
hostent* gethostbyname(const char* name);
// addr points to a 4-byte address in network byte order; len 4, type AF_INET.
hostent* gethostbyaddr(const char* addr, int len, int type);
// The dotted forms of the BSD parser, as WinSock reads them: 1 to 4 parts, each decimal, octal
// (leading 0) or hexadecimal (0x); the last part fills the remaining bytes ("10.1" is 10.0.0.1);
// anything after a blank is ignored. An empty text gives INADDR_ANY (Windows XP); a bad one,
// or null, gives INADDR_NONE, which is also the value of "255.255.255.255". Network byte order,
// 32 bits, so a comparison with -1 works as on Windows.
std::uint32_t inet_addr(const char* cp);
// The dotted text of an address, in a buffer per thread that the next call on the thread reuses.
char* inet_ntoa(in_addr in);
