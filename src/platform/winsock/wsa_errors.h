// The WinSock error codes, the thread's last error behind WSAGetLastError, and the one
// translation of Linux errno and resolver codes into them (wsa_errors.cc). No raw errno ever
// leaves this layer: the accept loop restarts the server on any code below 10000.
#pragma once

inline constexpr int WSABASEERR = 10000;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSASYSCALLFAILURE = 10107;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

namespace winsock {

// Where an errno came from, for the few codes whose meaning depends on it.
enum class ErrnoSite {
  kCall,             // any call not listed below
  kAcceptAfterReady,  // accept on a blocking listener that select had reported readable
};

// The WinSock code for an errno; always WSABASEERR or above.
int WsaErrorFromErrno(int err, ErrnoSite site = ErrnoSite::kCall);
// The WinSock code for a getaddrinfo/getnameinfo result (EAI_*); err is errno for EAI_SYSTEM.
int WsaErrorFromLookup(int eai, int err);

// The calling thread's last error (WSAGetLastError / WSASetLastError).
int LastError();
void SetLastError(int code);

// Sets the thread's last error and returns SOCKET_ERROR, for `return Fail(WSAENOTSOCK);`.
inline int Fail(int code) {
  SetLastError(code);
  return -1;
}
// Fail with the code of the current errno.
int FailErrno(ErrnoSite site = ErrnoSite::kCall);

}  // namespace winsock
