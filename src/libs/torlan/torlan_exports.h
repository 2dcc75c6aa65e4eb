// The C exports of libtorlan.so, declared with the types of torlan_api.h (exports.cc checks
// that they match). The exports the library does not have yet are absent on purpose: the
// program treats a missing export as it treats one missing from an old library.
#pragma once

#include "libs/torlan/torlan_api.h"

#define TORLAN_EXPORT extern "C" __attribute__((visibility("default")))

TORLAN_EXPORT int GetDLLVersion(int zero);
TORLAN_EXPORT void setErrorLogFile(const char* errorLog, const char* gatewayLog,
                                   const char* traceLog);
TORLAN_EXPORT void setProxyLogFile(const char* errorLog, const char* proxyLog);
TORLAN_EXPORT void setCacheLogFile(const char* errorLog, const char* cacheLog);
TORLAN_EXPORT void setSocksLogFile(const char* errorLog, const char* socksLog);
TORLAN_EXPORT void setSocksAuth(int count, int flags, const char* const* users,
                                const char* const* passwordHashes, const char* const* hosts);
TORLAN_EXPORT void freeSocksAuth(void);
TORLAN_EXPORT void setSocketCalls(const torlan::SocketCalls* calls);
TORLAN_EXPORT int UseCacheFile(const char* request, const char* cacheRoot, char* name,
                               const char* scheme, DWORD cacheMethod);
TORLAN_EXPORT void MakeCacheFile(const char* block, const char* cacheRoot,
                                 const char* cacheFileName, BYTE firstBlock, int* blockLength,
                                 const char* reason);
TORLAN_EXPORT void setGatewayCalls(const torlan::GatewayCalls* calls);
TORLAN_EXPORT HANDLE GateWay(int zero, const char* proxyIp, WORD listenPort, SOCKET* listenSocket,
                             const char* serverHost, const char* delimiters, WORD serverPort,
                             int type, int rowIndex, const char* users, BYTE newListener,
                             const char* allowedAddresses, const char* deniedAddresses,
                             const char* aclPath, int timeout);
TORLAN_EXPORT int Connect(SOCKET client, const char* request, BYTE useParent,
                          const char* extSslProxy, WORD sslProxyPort, const char* connectPorts);
TORLAN_EXPORT int FTP(int zero, SOCKET control, const char* request, DWORD inBufSize,
                      const char* ftpUsername, const char* ftpPassword, const char* cacheFileName,
                      BYTE englishClient, const char* reason, const char* headerText, BYTE resume,
                      LONGLONG resumeOffset, std::time_t lastModified, DWORD expectedLengthLow,
                      DWORD expectedLengthHigh, SOCKET client);

// What the library holds, as text, for the tests: one "name=value" line per log path that is
// set ("name" alone when the log is off), "socks.flags=N", then "socks.user=NAME\tHASH\tHOSTS"
// per SOCKS user. Copies up to size - 1 bytes and a zero; returns the full length.
TORLAN_EXPORT int torlanStateForTest(char* buffer, int size);

// Shortens the gateways' and the SOCKS server's time limits for the tests (milliseconds; 0
// keeps a limit as it is).
TORLAN_EXPORT void torlanSetGatewayTimingForTest(int handshakeMs, int idleMs, int sendMs);
