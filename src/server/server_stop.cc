// The server's stop: drops kept-alive connections and closes every client socket, ends the cache
// threads, closes the listening sockets and waits for the accept threads, closes the gateways,
// waits a bounded time for the connection threads, unloads the libraries, frees the slot tables,
// deletes the locks and ends WinSock. What threads still inside the server use (the tables, the
// locks, the libraries) is kept until they have left.
#include <cstdio>

#include "platform/owl/global_hot_key.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/thread.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/log_file.h"
#include "server/library_loader.h"
#include "server/cgi_helper.h"
#include "server/runtime_internal.h"
#include "server/server_locks.h"
#include "server/server_runtime.h"
#include "server/server_stop_steps.h"
#include "server/server_timing.h"
#include "shell/local_text.h"

namespace server {
namespace {

const shell::LocalText kClosedStatus("CLOSED, MARLID - CLOSED", "停止, MARLID - 停止しました");
const shell::LocalText kServerClosedLines("Server CLOSED\r\n\r\n\r\n\r\n", "サーバ停止\r\n\r\n\r\n\r\n");

// WSACleanup's failures that are not "no registration left" are retried at most this often.
constexpr int kCleanupAttempts = 100;

void WaitAndClose(HANDLE& thread, DWORD ms) {
  if (thread == nullptr || thread == INVALID_HANDLE_VALUE) return;
  WaitForSingleObject(thread, ms);
  CloseHandle(thread);
  thread = nullptr;
}

void CloseSocketVariable(std::int32_t* variable) {
  const std::int32_t socket = LoadSocket(variable);
  if (socket == -1) return;
  StoreSocket(variable, -1);
  // A shared socket is closed through each variable that holds it; the second close fails
  // quietly and never reaches another socket.
  closesocket(static_cast<SOCKET>(socket));
}

// A cache thread: asked to end, waited for, abandoned if it does not.
void EndCacheThread(httpWindow& window, HANDLE& thread, const char* status, DWORD ms, bool resume) {
  if (thread == INVALID_HANDLE_VALUE) return;
  if (resume) ResumeThread(thread);
  StopStatus(window, status);
  if (WaitForSingleObject(thread, ms) != WAIT_OBJECT_0) TerminateThread(thread, 0);
  CloseHandle(thread);
  thread = INVALID_HANDLE_VALUE;
}

void FreeTables(httpWindow& window) {
  for (HANDLE& thread : window.ThreadHandles) {
    if (thread != INVALID_HANDLE_VALUE && thread != nullptr) CloseHandle(thread);
  }
  window.conn.clear();
  window.ThreadHandles.clear();
  window.ThreadIds.clear();
  std::lock_guard<std::mutex> lock(window.HostCacheLock);
  window.ClientHostCache.clear();
  window.ProxyHostCache.clear();
}

void EndWinsock(httpWindow& window) {
  for (int attempt = 0; attempt < kCleanupAttempts; ++attempt) {
    Sleep(0);
    if (WSACleanup() == 0) continue;
    const int code = WSAGetLastError();
    if (code == WSANOTINITIALISED) return;
    if (code == WSAENETDOWN) {
      ErrorLine(window, "WSACleanup returns WSAENETDOWN\r\n");
      continue;
    }
    if (WSACancelBlockingCall() != 0) {
      ErrorLine(window, "WSACleanup returns %d and WSACancelBlockingCall returns %d\r\n", code,
                WSAGetLastError());
    }
  }
}

// Drops keep-alive and closes the sockets of every connection in the slots; the connection
// threads find them closed and end. Connection threads free their slots under SlotLock, so the
// slots are read under it too.
void EndConnections(httpWindow& window) {
  if (!Runtime().locksAlive) return;
  win32::CriticalSectionLock lock(&SlotLock);
  for (int i = 0; i < window.MaxThread; ++i) {
    ClientConnection* connection = window.conn[i];
    if (connection == nullptr || connection->link.bPersistent != 1) continue;
    connection->link.bPersistent = 0;
    ErrorLine(window, "conn[%d]->bPersistent set false\r\n", i);
    Sleep(Timing().stopPersistentPauseMs);
  }
  for (int i = 0; i < window.MaxThread; ++i) {
    ClientConnection* connection = window.conn[i];
    if (connection == nullptr) continue;
    const SOCKET socket = connection->link.Socket.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET) closesocket(socket);
    // A proxy fetch waiting for its origin wakes too.
    const SOCKET origin = connection->proxy.OriginSocket.exchange(INVALID_SOCKET);
    if (origin != INVALID_SOCKET) closesocket(origin);
  }
}

}  // namespace

void WaitForAcceptThreads(httpWindow& window, bool withStatus) {
  const DWORD wait = Timing().stopWaitMs;
  shell::Settings& s = window.settings();
  auto status = [&](const char* text) {
    if (withStatus) StopStatus(window, text);
  };
  status("WaitForSingleObject -- hWaitLoop");
  if (s.UseVirtualHost) {
    for (auto& host : s.VirtualHosts) {
      HANDLE thread = static_cast<HANDLE>(host->AcceptThread);
      WaitAndClose(thread, wait);
      host->AcceptThread = nullptr;
    }
  }
  WaitAndClose(window.hWaitLoop, wait);
  status("WaitForSingleObject -- hSslWaitLoop");
  WaitAndClose(window.hSslWaitLoop, wait);
  status("WaitForSingleObject -- hProxyWaitLoop");
  WaitAndClose(window.hProxyWaitLoop, wait);
  status("WaitForSingleObject -- hProxyFtpWaitLoop");
  WaitAndClose(window.hProxyFtpWaitLoop, wait);
  status("WaitForSingleObject -- hProxySslWaitLoop");
  WaitAndClose(window.hProxySslWaitLoop, wait);
}

void StopGateways(httpWindow& window) {
  const DWORD wait = Timing().stopWaitMs;
  struct Gateway {
    std::vector<HANDLE>* threads;
    const char* status;
  } gateways[] = {{&window.hSMTPGW, "WaitForSingleObject -- hSMTPGW"},
                  {&window.hPOP3GW, "WaitForSingleObject -- hPOP3GW"},
                  {&window.hFTPGW, "WaitForSingleObject -- hFTPGW"},
                  {&window.hTELNETGW, "WaitForSingleObject -- hTELNETGW"}};
  for (int p = 0; p < shell::kGatewayProtocols; ++p) {
    std::vector<HANDLE>& threads = *gateways[p].threads;
    std::vector<std::int32_t>& sockets = window.GatewaySockets[p];
    for (std::size_t i = 0; i < threads.size(); ++i) {
      if (threads[i] == nullptr) continue;
      if (i < sockets.size()) CloseSocketVariable(&sockets[i]);
      Sleep(0);
      StopStatus(window, gateways[p].status);
      WaitAndClose(threads[i], wait);
    }
    threads.clear();
    sockets.clear();
  }
  if (window.SocksSocket != -1) {
    CloseSocketVariable(&window.SocksSocket);
    Sleep(0);
    StopStatus(window, "WaitForSingleObject -- hSOCKSGW");
  }
  WaitAndClose(window.hSOCKSGW, wait);
}

void ReleaseHeldState(httpWindow& window) {
  ServerRuntime& runtime = Runtime();
  if (runtime.threads.Live() > 0) return;
  for (HMODULE library : runtime.heldLibraries) FreeLibrary(library);
  runtime.heldLibraries.clear();
  if (window.Running) return;
  if (runtime.tablesOwner == &window) {
    FreeTables(window);
    runtime.tablesOwner = nullptr;
  }
  if (runtime.locksAlive) {
    DeleteServerLocks();
    runtime.locksAlive = false;
  }
}

void AwaitServerThreads(httpWindow& window) {
  ServerRuntime& runtime = Runtime();
  // The tables stay this window's while threads of its runs are inside the server.
  if (runtime.tablesOwner != &window) return;
  while (!runtime.threads.WaitIdle(0)) {
    EndConnections(window);
    runtime.threads.WaitIdle(Timing().stopWaitMs);
  }
  ReleaseHeldState(window);
}

void ShutdownServerBody(httpWindow& window) {
  if (!window.Running) return;
  const ServerTiming& timing = Timing();
  shell::Settings& s = window.settings();
  window.Stopping = 1;
  UnregisterHotKey(window.GetHandle(), 1);
  StopCgiHelper(window);

  EndConnections(window);
  {
    std::lock_guard<std::mutex> lock(window.HostCacheLock);
    for (auto& entry : window.ClientHostCache) entry.reset();
    for (auto& entry : window.ProxyHostCache) entry.reset();
  }
  EndCacheThread(window, window.hCache, "WaitForSingleObject -- hCache", timing.stopWaitMs, true);
  EndCacheThread(window, window.hCacheControl, "WaitForSingleObject -- hCacheControl",
                 timing.stopWaitMs / 10, false);

  StopStatus(window, "WaitForSingleObject -- hWaitLoop");
  if (s.UseVirtualHost) {
    for (auto& host : s.VirtualHosts) CloseSocketVariable(&host->Socket);
    StoreSocket(&s.HttpSocket, -1);  // it held one of the hosts' sockets
  } else {
    CloseSocketVariable(&s.HttpSocket);
  }
  StopStatus(window, "WaitForSingleObject -- hSslWaitLoop");
  CloseSocketVariable(&s.SslSocket);
  StopStatus(window, "WaitForSingleObject -- hProxyWaitLoop");
  CloseSocketVariable(&s.ProxySocket);
  StopStatus(window, "WaitForSingleObject -- hProxyFtpWaitLoop");
  CloseSocketVariable(&s.ProxyFtpSocket);
  StopStatus(window, "WaitForSingleObject -- hProxySslWaitLoop");
  CloseSocketVariable(&s.ProxySslSocket);
  WaitForAcceptThreads(window, true);
  // The listeners stayed open while the cache threads were ended, and a client that lost its
  // connection above (a kept-alive one, which reconnects at once) may have been accepted anew
  // meanwhile: such a connection would go on being served and outlive the stop. The accept
  // loops have ended, so this pass leaves no connection open.
  EndConnections(window);
  Sleep(0);
  StopGateways(window);

  // The connection threads end once they find their sockets closed; what they still use stays
  // until the last has left.
  const bool threadsLeft = !Runtime().threads.WaitIdle(timing.stopWaitMs);
  Sleep(0);
  window.Running = 0;
  UnloadLibraries(window, threadsLeft);
  StopStatus(window, kClosedStatus.In(!s.English));
  ReleaseHeldState(window);
  EndWinsock(window);
  window.ResetStatusLines();
  window.AddStatusLines(kServerClosedLines.In(!s.English));
  ErrorLine(window, "VONDREL %s Closed.\r\n", "1.42m");
  // The stop returns with every entry of the run in its file.
  FlushLogFiles();
  window.Stopping = 0;
}

}  // namespace server
