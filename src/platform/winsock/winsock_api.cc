// The WinSock calls of winsock.h over the socket table: argument checks as WinSock makes them,
// sockaddr_in and option records turned into the table's plain types, and WSAStartup's record.
// select is in select.cc, the host calls in host_entry.cc, the address texts in inet_text.cc.
#include <cstring>

#include "platform/win32/files.h"
#include "platform/winsock/socket_table.h"
#include "platform/winsock/winsock.h"

using winsock::Endpoint;
using winsock::Fail;
using winsock::SocketOption;

namespace {

// Carries each WinSock call to the socket table: arguments are checked, address and option records
// become Endpoint and SocketOption values, and the table's answer is turned back into the caller's
// records. A failure found here goes through Fail, which sets the thread's error, and the two
// small helpers adapt that to functions returning bool or SOCKET. WSAStartup differs in returning
// its code directly. Several calls ask RequireStartup before looking at their arguments, while
// others, such as listen and recv, hand everything straight to the table.
bool Failed(int code) {
  Fail(code);
  return false;
}

SOCKET FailedSocket(int code) {
  Fail(code);
  return INVALID_SOCKET;
}

// The major number is the low byte and the minor the high one.
constexpr WORD kVersion11 = MAKEWORD(1, 1);
// The description Windows XP gives; the system shows it in its second ready line.
constexpr char kDescription[] = "WinSock 2.0";
constexpr char kSystemStatus[] = "Running";

// A WinSock address argument as an Endpoint; false with the error set when it is not one.
bool ToEndpoint(const sockaddr* name, int namelen, Endpoint* out) {
  // The cast keeps the comparison signed, so a negative namelen is refused too; against a plain
  // sizeof it would turn into a huge unsigned number and pass. A longer length is accepted and the
  // excess ignored.
  if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Failed(WSAEFAULT);
  sockaddr_in in;
  // Copied rather than read through a cast pointer, since the caller's buffer need not be aligned
  // for sockaddr_in.
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != AF_INET) return Failed(WSAEAFNOSUPPORT);
  *out = Endpoint{in.sin_addr.s_addr, in.sin_port};
  return true;
}

// Writes an Endpoint into a caller's address buffer; *namelen becomes 16.
int FromEndpoint(const Endpoint& e, sockaddr* name, int* namelen) {
  if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in))) {
    return Fail(WSAEFAULT);
  }
  // Zeroed first, so whatever part of the record is not set below reaches the caller as zeros.
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  // Port and address are copied without a byte swap here and in ToEndpoint, so an Endpoint holds
  // them in network byte order, as sockaddr_in does.
  in.sin_port = e.port;
  in.sin_addr.s_addr = e.address;
  std::memcpy(name, &in, sizeof in);
  *namelen = sizeof in;
  return 0;
}

// The table's option for a WinSock level and name; false for one the layer does not carry.
bool ToOption(int level, int optname, SocketOption* out) {
  // The level chooses which names are valid: TCP_NODELAY under SOL_SOCKET matches nothing and
  // gives false.
  if (level == IPPROTO_TCP) {
    switch (optname) {
      case TCP_NODELAY:
        *out = SocketOption::kNoDelay;
        return true;
      case TCP_DEFER_ACCEPT:
        *out = SocketOption::kDeferAccept;
        return true;
      default:
        return false;
    }
  }
  if (level != SOL_SOCKET) return false;
  switch (optname) {
    case SO_REUSEADDR:
      *out = SocketOption::kReuseAddr;
      return true;
    case SO_KEEPALIVE:
      *out = SocketOption::kKeepAlive;
      return true;
    case SO_LINGER:
    // Both names share one table option, so setsockopt and getsockopt must look at optname again
    // to tell a linger record from a BOOL.
    case SO_DONTLINGER:
      *out = SocketOption::kLinger;
      return true;
    case SO_OOBINLINE:
      *out = SocketOption::kOobInline;
      return true;
    case SO_RCVBUF:
      *out = SocketOption::kRecvBuffer;
      return true;
    case SO_SNDBUF:
      *out = SocketOption::kSendBuffer;
      return true;
    case SO_SNDTIMEO:
      *out = SocketOption::kSendTimeout;
      return true;
    case SO_ERROR:
      *out = SocketOption::kError;
      return true;
    case SO_TYPE:
      *out = SocketOption::kType;
      return true;
    case SO_ACCEPTCONN:
      *out = SocketOption::kAcceptConn;
      return true;
  }
  return false;
}

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // For a request of 2.0 (0x0002) major is 2 and minor 0, and the caller is given 1.1. A request
  // of 1.0 (0x0001) is given back unchanged, and 0.x is refused.
  BYTE major = versionRequested & 0xff;
  BYTE minor = versionRequested >> 8;
  if (major == 0) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  // Comes after the argument checks because registrations are counted: a refused call must not
  // leave one that the caller would never drop with WSACleanup.
  int rc = winsock::Startup();
  if (rc != 0) return rc;
  *data = {};
  // The version the caller will use: the one asked for, at most 1.1.
  data->wVersion = (major == 1 && minor == 0) ? versionRequested : kVersion11;
  data->wHighVersion = kVersion11;
  std::strcpy(data->szDescription, kDescription);
  std::strcpy(data->szSystemStatus, kSystemStatus);
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = 65467;
  return 0;
}

int WSACleanup() { return winsock::Cleanup(); }

int WSAGetLastError() { return winsock::LastError(); }

void WSASetLastError(int error) { winsock::SetLastError(error); }

int WSACancelBlockingCall() { return Fail(WSAEOPNOTSUPP); }

SOCKET socket(int af, int type, int protocol) {
  // Asked first, so a caller that has not registered gets that error rather than one about its
  // arguments.
  if (!winsock::RequireStartup()) return INVALID_SOCKET;
  if (af != AF_INET) return FailedSocket(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM) return FailedSocket(WSAESOCKTNOSUPPORT);
  if (protocol != 0 && protocol != IPPROTO_TCP) return FailedSocket(WSAEPROTONOSUPPORT);
  return winsock::OpenStream();
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
  Endpoint local;
  if (!winsock::RequireStartup() || !ToEndpoint(name, namelen, &local)) return SOCKET_ERROR;
  return winsock::Bind(s, local);
}

int listen(SOCKET s, int backlog) { return winsock::Listen(s, backlog); }

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
  // A null addr means the peer's address is not wanted, and addrlen is then not looked at. The
  // check has to precede Accept: failing afterwards would leave an open connection whose number
  // the caller never received.
  if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr_in)))) {
    return FailedSocket(WSAEFAULT);
  }
  Endpoint peer;
  SOCKET accepted = winsock::Accept(s, &peer);
  // The result can be dropped, as the check at the top has already covered what FromEndpoint
  // tests.
  if (accepted != INVALID_SOCKET && addr) FromEndpoint(peer, addr, addrlen);
  return accepted;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  Endpoint remote;
  if (!winsock::RequireStartup() || !ToEndpoint(name, namelen, &remote)) return SOCKET_ERROR;
  return winsock::Connect(s, remote);
}

int recv(SOCKET s, char* buf, int len, int flags) { return winsock::Recv(s, buf, len, flags); }

int send(SOCKET s, const char* buf, int len, int flags) {
  return winsock::Send(s, buf, len, flags);
}

int TransmitFileBytes(SOCKET s, HANDLE file, std::int64_t offset, int length) {
  int result = SOCKET_ERROR;
  // Two failures are kept apart. A false return means the handle is no file open for reading and
  // gives WSAEBADF; a send that fails comes back through result, with the error SendFromFile set.
  if (!win32::WithFileDescriptor(
          file, [&](int fd) { result = winsock::SendFromFile(s, fd, offset, length); })) {
    return Fail(WSAEBADF);
  }
  return result;
}

int shutdown(SOCKET s, int how) {
  // With other values refused here, the last branch of the choice below can only mean SD_BOTH.
  if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
  return winsock::Shutdown(s, how == SD_RECEIVE ? winsock::ShutdownHow::kReceive
                              : how == SD_SEND  ? winsock::ShutdownHow::kSend
                                                : winsock::ShutdownHow::kBoth);
}

int closesocket(SOCKET s) { return winsock::Close(s); }

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
  Endpoint local;
  // The socket is looked up before the buffer is checked, so a bad socket is reported ahead of a
  // bad name or namelen. getpeername keeps the same order.
  if (winsock::LocalName(s, &local) != 0) return SOCKET_ERROR;
  return FromEndpoint(local, name, namelen);
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
  Endpoint remote;
  if (winsock::PeerName(s, &remote) != 0) return SOCKET_ERROR;
  return FromEndpoint(remote, name, namelen);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (!winsock::RequireStartup()) return SOCKET_ERROR;
  SocketOption option;
  if (!ToOption(level, optname, &option)) return Fail(WSAENOPROTOOPT);
  if (option == SocketOption::kLinger && optname == SO_DONTLINGER) {
    // SO_DONTLINGER takes a BOOL: true turns lingering off.
    if (!optval || optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    int dont;
    std::memcpy(&dont, optval, sizeof dont);
    return winsock::SetOption(s, option, dont == 0, 0);
  }
  if (option == SocketOption::kLinger) {
    if (!optval || optlen < static_cast<int>(sizeof(linger))) return Fail(WSAEFAULT);
    linger l;
    std::memcpy(&l, optval, sizeof l);
    return winsock::SetOption(s, option, l.l_onoff, l.l_linger);
  }
  // The remaining options all take a 4-byte int, so a one-byte flag fails with WSAEFAULT. Bytes
  // past the fourth are ignored.
  if (!optval || optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
  int value;
  std::memcpy(&value, optval, sizeof value);
  return winsock::SetOption(s, option, value);
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  if (!winsock::RequireStartup()) return SOCKET_ERROR;
  SocketOption option;
  if (!ToOption(level, optname, &option)) return Fail(WSAENOPROTOOPT);
  // SO_DONTLINGER maps to kLinger as well but is answered with an int, so only SO_LINGER needs
  // room for the record.
  bool isLinger = option == SocketOption::kLinger && optname == SO_LINGER;
  int need = isLinger ? static_cast<int>(sizeof(linger)) : static_cast<int>(sizeof(int));
  // Checked before GetOption, so a buffer that is too small fails without the option being read.
  if (!optval || !optlen || *optlen < need) return Fail(WSAEFAULT);
  int value = 0;
  int seconds = 0;
  if (winsock::GetOption(s, option, &value, &seconds) != 0) return SOCKET_ERROR;
  if (isLinger) {
    linger l = {static_cast<u_short>(value), static_cast<u_short>(seconds)};
    std::memcpy(optval, &l, sizeof l);
  } else {
    // The table reports whether lingering is on, the opposite of what this name asks: 0 becomes 1.
    if (optname == SO_DONTLINGER) value = !value;
    std::memcpy(optval, &value, sizeof value);
  }
  *optlen = need;
  return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  if (!winsock::RequireStartup()) return SOCKET_ERROR;
  // Tested before the command, so an unknown command with a null argp gives WSAEFAULT, not
  // WSAEINVAL.
  if (!argp) return Fail(WSAEFAULT);
  if (cmd == FIONBIO) return winsock::SetNonBlocking(s, *argp != 0);
  if (cmd == FIONREAD || cmd == FIONWRITE) {
    // The table counts in 32 bits while u_long has 64 here. Going through a local widens the
    // value, so the upper half of *argp is written as zero, and a failed query leaves *argp
    // untouched.
    unsigned count;
    const int rc =
        cmd == FIONREAD ? winsock::BytesReadable(s, &count) : winsock::BytesUnsent(s, &count);
    if (rc != 0) return SOCKET_ERROR;
    *argp = count;
    return 0;
  }
  return Fail(WSAEINVAL);
}
