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

// Starts a gateway or the SOCKS server on a thread of its own and returns the thread's handle
// (null: failure). *listenSocket holds the listening socket (INVALID_SOCKET when none listens)
// before it returns.
typedef HANDLE (*GateWayFn)(int zero, const char* proxyIp, WORD listenPort, SOCKET* listenSocket,
                            const char* serverHost, const char* delimiters, WORD serverPort,
                            int type, int rowIndex, const char* users, BYTE newListener,
                            const char* allowedAddresses, const char* deniedAddresses,
                            const char* aclPath, int timeout);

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
