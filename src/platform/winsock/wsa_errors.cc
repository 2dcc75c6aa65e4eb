// The one table from Linux errno (and resolver EAI_*) to WinSock codes, and the thread's last
// error. Every code that leaves the layer comes through here, so none is ever below WSABASEERR.
#include "platform/winsock/wsa_errors.h"

#include <netdb.h>

#include <cerrno>

#include "platform/win32/thread.h"

namespace winsock {
namespace {

struct ErrnoRow {
  int err;
  int wsa;
};

// Rows are searched in order; the first match wins.
constexpr ErrnoRow kErrnoTable[] = {
    // EINTR never reaches a caller: every call retries it. Kept so that a stray one maps sanely.
    {EINTR, WSAEINTR},
    // A descriptor the kernel does not know is a socket WinSock does not know.
    {EBADF, WSAENOTSOCK},
    {ENOTSOCK, WSAENOTSOCK},
    // Linux says EPERM where a firewall rule or a capability forbids; WinSock says access denied.
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    // EINVAL also comes from accept on a listener that closesocket shut down; the layer sees the
    // closed mark first and answers WSAENOTSOCK there.
    {EINVAL, WSAEINVAL},
    // WinSock has one "too many sockets" code for the process and the system limit alike.
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    // EAGAIN on a non-blocking socket; the blocking accept case is WSAECONNRESET (below).
    {EAGAIN, WSAEWOULDBLOCK},
    // A non-blocking connect in progress is WSAEWOULDBLOCK on Windows, not WSAEINPROGRESS.
    {EINPROGRESS, WSAEWOULDBLOCK},
    {EALREADY, WSAEALREADY},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    // The pending connection was aborted before accept took it.
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    // Linux reports EPIPE on a send to a peer that reset the connection; WinSock calls that a
    // reset. A send after our own shutdown(SD_SEND) is answered WSAESHUTDOWN before the kernel.
    {EPIPE, WSAECONNRESET},
    // Out of memory in the kernel is "no buffer space" to WinSock; the accept loop restarts on it.
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

thread_local int tLastError = 0;
// A thread kept for the next CreateThread starts it with no error, as a new thread does.
const bool lastErrorResets = (win32::RegisterThreadResetHook([] { tLastError = 0; }), true);

}  // namespace

int WsaErrorFromErrno(int err, ErrnoSite site) {
  // A blocking listener that select had reported readable has lost its pending connection (the
  // peer reset it before accept). WinSock reports that as a reset, which the accept loop logs and
  // passes over; WSAEWOULDBLOCK would be a code a blocking socket never gives.
  if (site == ErrnoSite::kAcceptAfterReady && (err == EAGAIN || err == EWOULDBLOCK)) {
    return WSAECONNRESET;
  }
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.err == err) return row.wsa;
  }
  // Any errno without a row: "a system call failed", which no caller mistakes for another code.
  return WSASYSCALLFAILURE;
}

int WsaErrorFromLookup(int eai, int err) {
  switch (eai) {
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    // The name exists but has no IPv4 address: WinSock's "valid name, no data record".
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return WSANO_DATA;
    case EAI_MEMORY:
      return WSAENOBUFS;
    case EAI_SYSTEM:
      return WsaErrorFromErrno(err);
    default:  // EAI_FAIL and anything the resolver may add
      return WSANO_RECOVERY;
  }
}

int LastError() { return tLastError; }

void SetLastError(int code) { tLastError = code; }

int FailErrno(ErrnoSite site) { return Fail(WsaErrorFromErrno(errno, site)); }

}  // namespace winsock
