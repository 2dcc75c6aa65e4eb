// httpWindow: the server object of the process and the main frame's client window: what exists
// while the server runs (slots, name caches, thread and library handles, host name, flags), the
// status lines, the start-up failure report, the tray menu, and the one path through which every
// server thread writes the logs and uses the socket helpers. ServerWindow reaches it from threads.
//
// Threads: the window's handlers run on the UI thread. AddStatusLines, WinsockError, the log
// writers and the socket helpers may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/osken/osken_api.h"
#include "libs/torlan/torlan_api.h"
#include "platform/owl/window.h"
#include "platform/win32/win_types.h"
#include "platform/winsock/winsock.h"
#include "server/cache_journal.h"
#include "server/host_cache.h"
#include "server/response_writer.h"
#include "server/server_logs.h"
#include "server/server_runtime.h"
#include "server/socket_io.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"

namespace server {

class ClientConnection;
class httpWindow;

// The window, once a start has run (and until it is destroyed).
extern httpWindow* ServerWindow;
// The application object of this pass.
using shell::ServerApp;

// The operations of the libraries loaded at run time that the server keeps.
// doDAV gets C records in place of the window and the connection (osken_api.h).
using DoDavFn = osken::DoDavFn;
using IsDavFn = osken::IsDavFn;
using IsDavMethodFn = osken::IsDavMethodFn;
using UseCacheFileFn = torlan::UseCacheFileFn;
using MakeCacheFileFn = torlan::MakeCacheFileFn;

// Where the proxy library's GateWay reports the socket it listens on, by service.
enum GatewayOut { kSmtpOut = 0, kPop3Out = 1, kFtpOut = 2, kTelnetOut = 3, kSocksOut = 4, kGatewayOuts = 5 };

// The size of the frame the window sits in.
inline constexpr int kFrameWidth = 440;
inline constexpr int kFrameHeight = 170;
// The status lines the window holds between two resets, and the characters of one.
inline constexpr int kStatusLineMax = 50;
inline constexpr int kStatusLineLength = 79;

class httpWindow : public TWindow {
 public:
  // Takes the application object of this pass. The slot tables are made by each start.
  explicit httpWindow(TWindow* parent = nullptr, const char* title = nullptr);
  // Stops a running server, except in service mode, where the service ends it.
  ~httpWindow() override;

  // --- The record
  UINT TaskbarCreatedMsg = 0;  // "TaskbarCreated": the tray host started anew
  // The connection slots (null: free), taken and freed under SlotLock; MaxThread entries each.
  std::vector<ClientConnection*> conn;
  // Per slot: the first client's reverse lookup, and the proxy target's lookup. Read and replaced
  // from several threads: take and set entries under HostCacheLock; an entry taken stays valid
  // for its holder after it is replaced.
  std::vector<std::shared_ptr<HostCache>> ClientHostCache;
  std::vector<std::shared_ptr<HostCache>> ProxyHostCache;
  std::mutex HostCacheLock;
  // Per gateway protocol (shell::GatewayProtocol) and row: the listening socket, -1 for none.
  std::array<std::vector<std::int32_t>, shell::kGatewayProtocols> GatewaySockets;
  std::int32_t SocksSocket = -1;
  std::array<std::int32_t*, kGatewayOuts> GatewaySocketOut{};
  HMODULE hRasDll = nullptr;
  int MaxThread = 0;  // MAX_THREAD as the last start read it
  std::vector<HANDLE> ThreadHandles;  // per slot: the last connection thread, -1 before one
  std::vector<DWORD> ThreadIds;
  std::atomic<BYTE> Stopping{0};
  std::atomic<BYTE> ShowServer{0};  // the setting as the start took it; the option page updates it
  HMODULE hProxyDll = nullptr;
  HMODULE hServiceDll = nullptr;
  HMODULE hDavDll = nullptr;
  char HostName[64] = {};
  std::atomic<int> Running{0};
  int FirstPaintDone = 0;
  std::vector<HANDLE> hSMTPGW, hPOP3GW, hFTPGW, hTELNETGW;  // per gateway row
  HANDLE hSOCKSGW = nullptr;
  shell::httpApp* App = nullptr;
  shell::SDIDecFrame* Frame = nullptr;  // holds the settings; set by SetupWindow
  HANDLE hWaitLoop = nullptr;
  HANDLE hSslWaitLoop = nullptr;
  HANDLE hProxyWaitLoop = nullptr;
  HANDLE hProxyFtpWaitLoop = nullptr;
  HANDLE hProxySslWaitLoop = nullptr;
  HANDLE hHostNameThread = INVALID_HANDLE_VALUE;  // started by the window's first start only
  HANDLE hCache = INVALID_HANDLE_VALUE;
  HANDLE hCacheControl = INVALID_HANDLE_VALUE;
  DWORD WaitLoopId = 0, SslWaitLoopId = 0, ProxyWaitLoopId = 0, ProxyFtpWaitLoopId = 0,
        ProxySslWaitLoopId = 0, HostNameThreadId = 0, CacheId = 0, CacheControlId = 0;
  HANDLE hLogonToken = nullptr;
  std::atomic<BYTE> CacheCountSuspended{0};
  std::optional<HostEntry> LocalHostEnt;
  DoDavFn doDAV = nullptr;
  IsDavFn isDAV = nullptr;
  IsDavMethodFn isDAVMethod = nullptr;
  UseCacheFileFn UseCacheFile = nullptr;
  MakeCacheFileFn MakeCacheFile = nullptr;

  // Scratch text for an error-log line that is formatted and written at once. One for all
  // threads: a thread formats and writes its line under a lock (ErrorLine), so that two threads
  // logging at the same moment never write into each other's line. Not one per thread: a copy
  // in every thread's storage would hold a page of each idle connection's stack.
  static char MessageBuffer[2048];

  const shell::Settings& settings() const { return Frame->settings(); }
  shell::Settings& settings() { return Frame->settings(); }

  // --- Start and stop. StartServer is what the option pages call after storing new settings.
  void StartServer();
  void StartupServer();
  void StopServer();  // ShutdownServer, then the tray icon goes
  void ShutdownServer();
  // Closes the five listening-socket variables' sockets (the variables keep their values).
  void CloseListeningSockets() { server::CloseListeningSockets(*this); }

  // --- Connections (server_runtime.h): the connection thread's reading and serving, the release
  // of a slot, and the request handler (the installed one, else the program's own answer).
  int ClientRead(int slot, int offset) { return server::ClientRead(*this, slot, offset); }
  int CloseConnection(int slot) { return server::CloseConnection(*this, slot); }
  int HandleRequest(int slot, int offset) { return server::HandleRequest(*this, slot, offset); }
  // Records a cache file a request wrote in the cache's journal (cache_journal.h).
  int JournalCacheFile(const std::string& path) { return server::JournalCacheFile(*this, path); }
  int RecordInJournal(const std::string& path) { return server::RecordInJournal(*this, path); }

  // --- Status lines and reports
  // A start-up failure: the text becomes a status line and an error-log line, then a beep and a
  // task-modal stop box "Winsock error <code>: <text>" with the current WinSock error code.
  virtual void WinsockError(const char* text);
  virtual void EchoStatus(const char*) {}
  // Each piece of the text (at most 4095 characters) that a line feed ends becomes a line, with a
  // carriage return before the line feed dropped; a text without a line feed is one line. Lines
  // are cut to 79 characters; beyond 50 lines since the last reset they are dropped.
  virtual void AddStatusLines(const char* text);
  void ResetStatusLines();
  // "Ready, marlid - WAITING for CONNECTION", or its Japanese form (with the profile name unless
  // the profile is "default").
  std::string ReadyStatusText() const;

  // --- Logs (server_logs.h)
  virtual void WriteAccessLog(const char* line) { logs_->WriteAccessLog(line); }
  virtual void WriteProxyLog(const char* line) { logs_->WriteProxyLog(line); }
  virtual void WriteErrorLog(const char* line) { logs_->WriteErrorLog(line); }
  virtual void WriteCacheLog(const char* line) { logs_->WriteCacheLog(line); }
  virtual void WriteRasLog(const char* line) { logs_->WriteRasLog(line); }
  virtual void WriteRefererLog(const char* line) { logs_->WriteRefererLog(line); }
  virtual void WriteUserAgentLog(const char* line) { logs_->WriteUserAgentLog(line); }
  virtual void WriteProcessLog(const char* line) { logs_->WriteProcessLog(line); }
  virtual void WriteIsapiLog(const char* line) { logs_->WriteIsapiLog(line); }
  virtual void WriteTraceLog(const char* data, int length, int sent, SOCKET socket) {
    logs_->WriteTraceLog(data, length, sent, socket);
  }

  // The response writer of a slot's connection (response_writer.h), over this window's socket
  // helpers and logs.
  ResponseWriter Writer(int slot) { return ResponseWriter(*conn[slot], *io_, *logs_); }
  SocketIo& Io() { return *io_; }
  ServerLogs& Logs() { return *logs_; }

  // --- Socket helpers (socket_io.h)
  SOCKET OpenSocket(int family, int type, int protocol) { return io_->OpenSocket(family, type, protocol); }
  int ConnectSocket(SOCKET s, const sockaddr* address, int length) { return io_->ConnectSocket(s, address, length); }
  int SendBytes(SOCKET s, const char* data, int length, int flags) { return io_->SendBytes(s, data, length, flags); }
  int RecvBytes(SOCKET s, char* buffer, int capacity, int flags) { return io_->RecvBytes(s, buffer, capacity, flags); }
  int PeekSocket(SOCKET s) { return io_->PeekSocket(s); }
  int SendAll(SOCKET s, const char* data, int length, int flags) { return io_->SendAll(s, data, length, flags); }
  int SendChunk(SOCKET s, const char* data, int length, bool chunked) { return io_->SendChunk(s, data, length, chunked); }
  bool SendThenChunk(SOCKET s, std::string_view first, const char* data, int length) {
    return io_->SendThenChunk(s, first, data, length);
  }
  int Recv(SOCKET s, char* buffer, int capacity, int flags) { return io_->Recv(s, buffer, capacity, flags); }
  int SelectSockets(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout) {
    return io_->SelectSockets(count, readSet, writeSet, errorSet, timeout);
  }
  int WaitReadable(SOCKET s, DWORD timeoutMs) { return io_->WaitReadable(s, timeoutMs); }
  int WaitReadableOrError(SOCKET s, DWORD timeoutMs, bool* exceptional = nullptr) {
    return io_->WaitReadableOrError(s, timeoutMs, exceptional);
  }

  // --- The tray icon (id 1001, callback WM_USER+7, icon 1001, tip "Vondrel"): one attempt each.
  bool AddTrayIcon();
  bool RemoveTrayIcon();

  // --- The window
  bool CanClose() override;  // stops a running server outside service mode
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // The first paint starts the server (outside service mode, where SetupWindow has); later ones
  // add a tray icon that is still missing. Every paint draws the status lines.
  void Paint(TDC& dc, bool erase, TRect& rect) override;

  LRESULT EvTrayNotify(WPARAM id, LPARAM mouseMessage);
  void EvRButtonDown(UINT modKeys, const TPoint& point);  // the tray and context menu
  void EvHotKey(int idHotKey);
  LRESULT EvStatusLinesChanged(WPARAM, LPARAM);
  // Timer 1: the cache's count pass (cache_control.h).
  void EvTimer(UINT timerId);

  DECLARE_RESPONSE_TABLE(httpWindow);

 protected:
  void SetupWindow() override;

 private:
  bool TrayIconWanted() const;
  // Up to 11 attempts 500 ms apart; on success the frame hides, the tray icon brings it back.
  void AddTrayIconWithRetries();
  // The tray menu at the cursor, as a right click on the tray icon opens it.
  void OpenTrayMenu();
  void Status(const std::string& text, int slot);
  void StoreStatusLine(std::string_view line);
  bool English() const { return settings().English != 0; }

  std::unique_ptr<ServerLogs> logs_;
  std::unique_ptr<SocketIo> io_;
  std::mutex statusLock_;  // StatusLines and StatusLineCount of the settings
  UINT statusLinesMsg_;    // posted when another thread changed the status lines
  // A full series of tray attempts failed: no tray host is there until one starts.
  bool trayHostMissing_ = false;
};

}  // namespace server
