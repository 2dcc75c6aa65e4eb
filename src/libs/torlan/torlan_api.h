// The proxy library (TORLAN.DLL, our libtorlan.so) as the program sees it: the types to cast
// GetProcAddress's results to, one per export and named after it, and the values its callers
// rely on. The program looks every export up by name; none is linked.
// A null log path switches that log off. Handles and sockets that cross this interface are the
// program's own (its handle table and socket layer), never copies inside the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/win32/win_types.h"    // HANDLE, DWORD, WORD, BYTE
#include "platform/winsock/wsa_types.h"  // SOCKET

namespace torlan {

inline constexpr char kLibraryName[] = "TORLAN.DLL";
// GetDLLVersion's answer that the program requires.
inline constexpr int kVersion = 1370;

// setSocksAuth flags.
inline constexpr int kSocksV4 = 1;
inline constexpr int kSocksV5 = 2;
inline constexpr int kSocksTrace = 4;

// UseCacheFile results, and the size of the name buffer it fills.
inline constexpr int kNotCacheable = -1;
inline constexpr int kNotCached = 0;
inline constexpr int kCached = 1;
inline constexpr int kCacheNameIsFolder = 2;
inline constexpr std::size_t kCacheNameSize = 1024;

// GateWay types.
inline constexpr int kGatewaySmtp = 0;
inline constexpr int kGatewayPop3 = 1;
inline constexpr int kGatewayTelnet = 2;
inline constexpr int kGatewaySocks = 3;
inline constexpr int kGatewayFtp = 4;

// Connect results: 0 the tunnel ran; kConnectForbidden is answered 403, anything else 500.
inline constexpr int kConnectForbidden = -3;
inline constexpr int kConnectFailed = -1;

// FTP's result when a send to the client failed.
inline constexpr int kFtpSendFailed = -1;

// The program's socket layer, handed to the library after its load (setSocketCalls): the SOCKET
// numbers that Connect receives are the program's, so the library works on them only through
// these calls. Results are WinSock's: SOCKET_ERROR (-1) with lastError telling why.
struct SocketCalls {
  SOCKET (*openStream)();
  int (*connectTo)(SOCKET s, const wsa::sockaddr_in* address);
  int (*send)(SOCKET s, const char* data, int length);
  int (*recv)(SOCKET s, char* buffer, int capacity);
  // Waits up to timeoutMs for either socket to be readable: bit 1 for `a`, bit 2 for `b`; 0 on
  // time-out, -1 on error.
  int (*waitEither)(SOCKET a, SOCKET b, int timeoutMs);
  int (*shutdownSend)(SOCKET s);
  int (*close)(SOCKET s);
  // The first IPv4 address of a name or dotted address (network byte order); false when none.
  bool (*lookup)(const char* name, std::uint32_t* address);
  int (*lastError)();
  // The IPv4 address (network byte order) a connected socket's peer has; false when unknown.
  bool (*peerAddress)(SOCKET s, std::uint32_t* address);
};

// What the gateways and the SOCKS server need of the program as well: listeners, the addresses
// of a socket, threads in the program's handle table (GateWay's result is waited for and closed
// by the program), the program's address rules and its log writer. Handed over after the load
// (setGatewayCalls); until then GateWay fails.
struct GatewayCalls {
  SocketCalls sockets;
  // A stream socket bound to address:port (both in network byte order; port 0 picks one) and
  // listening; INVALID_SOCKET on failure.
  SOCKET (*listenOn)(std::uint32_t address, std::uint16_t port);
  // The next connection (INVALID_SOCKET once the listener fails or is closed: lastError tells
  // which, 10038 for a closed one); *peer gets its address.
  SOCKET (*acceptOn)(SOCKET listener, wsa::sockaddr_in* peer);
  // A socket's own address (getsockname); 0 on success.
  int (*localAddress)(SOCKET s, wsa::sockaddr_in* address);
  // A send that nothing takes for timeoutMs fails (SO_SNDTIMEO); 0 on success.
  int (*sendTimeout)(SOCKET s, int timeoutMs);
  // routine(parameter) on a thread of the program: its handle, null on failure.
  HANDLE (*startThread)(DWORD (*routine)(void* parameter), void* parameter);
  // Whether the client at `address` (dotted) passes the rule made of these allowed and denied
  // address lists and path, as a proxy client passes the proxy's access rule.
  bool (*admitted)(const char* allowed, const char* denied, const char* path, const char* address);
  // Appends `text` to the log at `path`, after the local time stamp of an entry when `stamped`.
  void (*appendLog)(const char* path, const char* text, int length, bool stamped);
  // Whether the typed password gives the stored 13-character crypt hash.
  bool (*passwordMatches)(const char* typed, const char* hash);
};

extern "C" {

// GetDLLVersion(0) -> kVersion.
typedef int (*GetDLLVersionFn)(int zero);

// The library keeps its own copies of the paths; each call replaces them.
typedef void (*SetErrorLogFileFn)(const char* errorLog, const char* gatewayLog,
                                  const char* traceLog);
typedef void (*SetProxyLogFileFn)(const char* errorLog, const char* proxyLog);
typedef void (*SetCacheLogFileFn)(const char* errorLog, const char* cacheLog);
typedef void (*SetSocksLogFileFn)(const char* errorLog, const char* socksLog);

// The SOCKS users as parallel arrays of `count` entries (a null array or entry reads as "").
// The library copies them and keeps them until freeSocksAuth or the next setSocksAuth.
typedef void (*SetSocksAuthFn)(int count, int flags, const char* const* users,
                               const char* const* passwordHashes, const char* const* hosts);
typedef void (*FreeSocksAuthFn)(void);

// The cache file of a request: fills `name` (kCacheNameSize bytes); scheme "http" or "ftp".
typedef int (*UseCacheFileFn)(const char* request, const char* cacheRoot, char* name,
                              const char* scheme, DWORD cacheMethod);
// Appends a block to a cache file; firstBlock 1 starts the file.
typedef void (*MakeCacheFileFn)(const char* block, const char* cacheRoot, const char* cacheFileName,
                                BYTE firstBlock, int* blockLength, const char* reason);

// Starts a gateway row or the SOCKS server and returns a thread handle that the program waits
// for and closes (null only without the program's calls). A new listener binds proxyIp
// ("*.*.*.*": any address) and listenPort, reports its socket in *listenSocket and serves on its
// thread until the program closes that socket; its thread ends after every connection it served.
// A row with newListener 0 joins the earlier row of its type on that port (which chooses between
// them by the user a client names), reports INVALID_SOCKET and gets a handle that ends with that
// listener. A listener that cannot bind or listen reports INVALID_SOCKET with the handle of a
// thread that has ended. `timeout` is the idle limit in seconds (0: the library's own).
typedef HANDLE (*GateWayFn)(int zero, const char* proxyIp, WORD listenPort, SOCKET* listenSocket,
                            const char* serverHost, const char* delimiters, WORD serverPort,
                            int type, int rowIndex, const char* users, BYTE newListener,
                            const char* allowedAddresses, const char* deniedAddresses,
                            const char* aclPath, int timeout);

// Keeps the table's calls (a null table forgets them); until then GateWay fails.
typedef void (*SetGatewayCallsFn)(const GatewayCalls* calls);

// Keeps the table's calls (a null table forgets them); until then Connect fails.
typedef void (*SetSocketCallsFn)(const SocketCalls* calls);

// Tunnels a CONNECT request: kConnectForbidden for a port not in connectPorts (", "-separated),
// kConnectFailed when the target (or the parent) cannot be reached; 0 once the tunnel ran, which
// answers the client itself.
typedef int (*ConnectFn)(SOCKET client, const char* request, BYTE useParent,
                         const char* extSslProxy, WORD sslProxyPort, const char* connectPorts);

// Fetches an ftp:// URL over the connected control socket and answers the client whole: bytes
// sent, kFtpSendFailed when a send failed, the negated byte count when a redirect was sent.
typedef int (*FTPFn)(int zero, SOCKET control, const char* request, DWORD inBufSize,
                     const char* ftpUsername, const char* ftpPassword, const char* cacheFileName,
                     BYTE englishClient, const char* reason, const char* headerText, BYTE resume,
                     LONGLONG resumeOffset, std::time_t lastModified, DWORD expectedLengthLow,
                     DWORD expectedLengthHigh, SOCKET client);

}  // extern "C"

}  // namespace torlan
