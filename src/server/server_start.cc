// The server's start: the slot tables, WinSock, the local host name, the run-time libraries,
// the locks, the listening sockets with their accept threads, the gateways, the tray icon and the
// ready texts. A start that fails reports its step and undoes what it made, so that the next
// start finds the ports and libraries free.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/owl/global_hot_key.h"
#include "platform/owl/message_box.h"
#include "platform/owl/ui_thread.h"
#include "platform/win32/named_event.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "server/http_window.h"
#include "server/library_loader.h"
#include "server/listener_plan.h"
#include "server/own_files.h"
#include "server/runtime_internal.h"
#include "server/cgi_helper.h"
#include "server/server_locks.h"
#include "server/server_runtime.h"
#include "server/server_stop_steps.h"
#include "server/server_timing.h"

namespace server {
namespace {

// More slots than this are refused as memory that cannot be had.
constexpr DWORD kMaxThreadLimit = 100000;

std::uint32_t AddressOf(const std::string& text) {
  if (text == "*.*.*.*") return INADDR_ANY;
  return inet_addr(text.c_str());
}

// Why a bind or listen failed, in the terms of the system that refused it.
std::string RefusalReason(int code) {
  switch (code) {
    case WSAEADDRINUSE:
      return "address already in use";
    case WSAEACCES:
      return "permission denied: ports below net.ipv4.ip_unprivileged_port_start need root or the "
             "CAP_NET_BIND_SERVICE capability";
    case WSAEADDRNOTAVAIL:
      return "the address is not one of this machine's";
    default:
      return "WinSock error " + std::to_string(code);
  }
}

// The error-log line beside a start's bind or listen failure: the address, the port and the
// system's reason, which the report's own text does not give. WSAGetLastError is kept.
void RefusalLine(httpWindow& window, const char* verb, std::uint32_t address, int port) {
  const int code = WSAGetLastError();
  in_addr where{};
  where.s_addr = address;
  const std::string host = inet_ntoa(where);
  ErrorLine(window, "Could not %s %s port %d: %s\r\n", verb, host.c_str(), port, RefusalReason(code).c_str());
  WSASetLastError(code);
}

bool Bind(std::int32_t socket, std::uint32_t address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  where.sin_addr.s_addr = address;
  return bind(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

// Every listener here feeds an accept loop whose connections begin with the client's request, so
// a connection is offered to accept only once the first bytes of its request have come (one that
// sends nothing is offered after a second, and from then on waits for its request as any other).
// Its thread then starts with the request at hand, instead of starting, sleeping until the
// request comes and being woken again; and the accept loop, the busiest thread when clients close
// after each answer, takes the connections that are ready first.
//
// The sockets accepted from a listener take its TCP_NODELAY and send time-out, which saves two
// calls per connection:
// - An answer goes out as a header and a body in separate sends; waiting for the client's
//   acknowledgement of the first (Nagle's rule against its delayed ACK) would hold every
//   kept-alive answer back by tens of milliseconds.
// - No send to the client waits without end: one that takes nothing for this long comes back,
//   and the senders count such attempts (socket_io.h SendBounded).
bool Listen(std::int32_t socket) {
  const auto listener = static_cast<SOCKET>(socket);
  const BOOL noDelay = TRUE;
  setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
             sizeof noDelay);
  const DWORD sendWait = Timing().sendBlockedWaitMs;
  setsockopt(listener, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendWait),
             sizeof sendWait);
  const int silentSeconds = 1;
  setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, reinterpret_cast<const char*>(&silentSeconds),
             sizeof silentSeconds);
  return listen(listener, 5) == 0;
}

std::int32_t NewSocket() { return static_cast<std::int32_t>(socket(AF_INET, SOCK_STREAM, 0)); }

std::string SystemText(const shell::httpApp& app) {
  if (!app.IsNT) return app.IsWin98 ? "(Win98)" : app.IsWinMe ? "(WinMe)" : "(Win95)";
  if (app.IsXP) return "(WinXP)";
  if (app.IsNT5) return "(Win2000)";
  return app.IsNT3 ? "(WinNT3)" : "(WinNT)";
}

std::string DesktopName() {
  STARTUPINFO startup{};
  GetStartupInfo(&startup);
  return startup.lpDesktop != nullptr ? startup.lpDesktop : "";
}

// The service program tells a service that serves from one whose start failed (in service mode
// the program never ends by itself) by this event, which it made before starting the program.
void SignalServiceReady() {
  HANDLE ready = OpenEvent(EVENT_MODIFY_STATE, FALSE, "VondsvcReadyEvent");
  if (ready == nullptr) return;
  SetEvent(ready);
  CloseHandle(ready);
}

void AllocateTables(httpWindow& window) {
  ServerRuntime& runtime = Runtime();
  if (runtime.tablesOwner == &window) return;  // still used by threads of an earlier run
  const DWORD wanted = window.settings().MAX_THREAD;
  try {
    if (wanted > kMaxThreadLimit) throw std::bad_alloc();
    window.MaxThread = static_cast<int>(wanted);
    window.conn.assign(wanted, nullptr);
    window.ThreadHandles.assign(wanted, INVALID_HANDLE_VALUE);
    window.ThreadIds.assign(wanted, 0);
    std::lock_guard<std::mutex> lock(window.HostCacheLock);
    window.ClientHostCache.assign(wanted, nullptr);
    window.ProxyHostCache.assign(wanted, nullptr);
  } catch (const std::bad_alloc&) {
    char text[128];
    std::snprintf(text, sizeof text, "Out of Meory!! Decrease MAX_THREAD (now, %d)", static_cast<int>(wanted));
    ::MessageBox(nullptr, text, "Out of Memory", MB_OK | MB_ICONSTOP);
    std::exit(1);
  }
  runtime.tablesOwner = &window;
}

// Registers the hot key: the low byte is the key, the high byte's bits 0-2 Shift, Ctrl, Alt.
void RegisterServerHotKey(httpWindow& window) {
  const DWORD key = window.settings().HotKey;
  const UINT high = (key >> 8) & 0xff;
  const UINT modifiers = ((high & 1) ? MOD_SHIFT : 0) | ((high & 2) ? MOD_CONTROL : 0) | ((high & 4) ? MOD_ALT : 0);
  RegisterHotKey(window.GetHandle(), 1, modifiers, key & 0xff);
}

class Start {
 public:
  explicit Start(httpWindow& window) : w_(window), s_(window.settings()) {}

  void Run();

 private:
  // The step's report, then everything this start made is undone.
  void Fail(const char* text) {
    const int code = WSAGetLastError();
    CloseEverySocket();
    WSASetLastError(code);
    if (text != nullptr) w_.WinsockError(text);
    Undo();
  }
  void CloseEverySocket();
  void Undo();
  bool MakeSockets();
  bool BindSockets();
  void ReadyLines();
  bool ListenSockets();
  bool StartAcceptThreads();
  bool StartAccept(std::int32_t* variable, HANDLE* handle, DWORD* id);

  httpWindow& w_;
  shell::Settings& s_;
  bool registered_ = false;
  WSADATA data_{};
  SocketSource proxy_ = SocketSource::kNone, ftp_ = SocketSource::kNone, tunnel_ = SocketSource::kNone;
};

void Start::CloseEverySocket() {
  for (std::int32_t* variable : {&s_.HttpSocket, &s_.SslSocket, &s_.ProxySocket, &s_.ProxyFtpSocket,
                                 &s_.ProxySslSocket}) {
    const std::int32_t socket = LoadSocket(variable);
    StoreSocket(variable, -1);
    if (socket != -1) closesocket(static_cast<SOCKET>(socket));
  }
  for (auto& host : s_.VirtualHosts) {
    const std::int32_t socket = LoadSocket(&host->Socket);
    StoreSocket(&host->Socket, -1);
    if (socket != -1) closesocket(static_cast<SOCKET>(socket));
  }
}

void Start::Undo() {
  WaitForAcceptThreads(w_, false);
  StopGateways(w_);
  UnloadLibraries(w_, Runtime().threads.Live() > 0);
  ReleaseHeldState(w_);
  if (registered_) WSACleanup();
}

bool Start::MakeSockets() {
  if (s_.HTTPServer) {
    if (s_.UseVirtualHost) {
      for (auto& host : s_.VirtualHosts) {
        host->Bound = host->Listening = 0;
        host->AcceptThread = nullptr;
        host->Socket = host->Valid ? NewSocket() : -1;
        if (host->Valid) s_.HttpSocket = host->Socket;
      }
    } else {
      s_.HttpSocket = NewSocket();
    }
  }
  if (s_.SslServer) s_.SslSocket = NewSocket();
  proxy_ = PlanProxySocket(s_, s_.HttpSocket != -1);
  if (proxy_ == SocketSource::kOwn) s_.ProxySocket = NewSocket();
  if (proxy_ == SocketSource::kHttp) s_.ProxySocket = s_.HttpSocket;
  const bool haveHttp = s_.HttpSocket != -1;
  ftp_ = ShareWildcardPort(s_, PlanFtpProxySocket(s_, s_.ProxySocket != -1), s_.ProxyFtp, haveHttp);
  if (ftp_ == SocketSource::kOwn) s_.ProxyFtpSocket = NewSocket();
  if (ftp_ == SocketSource::kProxy) s_.ProxyFtpSocket = s_.ProxySocket;
  if (ftp_ == SocketSource::kHttpByAddress) s_.ProxyFtpSocket = s_.HttpSocket;
  tunnel_ = ShareWildcardPort(s_, PlanTunnelSocket(s_, s_.ProxySocket != -1, s_.ProxyFtpSocket != -1),
                              s_.ProxySsl, haveHttp);
  if (tunnel_ == SocketSource::kOwn) s_.ProxySslSocket = NewSocket();
  if (tunnel_ == SocketSource::kProxy) s_.ProxySslSocket = s_.ProxySocket;
  if (tunnel_ == SocketSource::kFtpProxy) s_.ProxySslSocket = s_.ProxyFtpSocket;
  if (tunnel_ == SocketSource::kHttpByAddress) s_.ProxySslSocket = s_.HttpSocket;

  const bool missing = (s_.HTTPServer && s_.HttpSocket == -1) || (s_.SslServer && s_.SslSocket == -1) ||
                       (proxy_ != SocketSource::kNone && s_.ProxySocket == -1) ||
                       (ftp_ != SocketSource::kNone && s_.ProxyFtpSocket == -1) ||
                       (tunnel_ != SocketSource::kNone && s_.ProxySslSocket == -1);
  if (missing) {
    Fail("Could not create server socket.");
    return false;
  }
  return true;
}

bool Start::BindSockets() {
  const std::uint32_t proxyAddress = AddressOf(s_.ProxyIP);
  // One own socket: bound, or the start fails with `failure`.
  auto bind = [&](bool own, std::int32_t socket, std::uint32_t address, int port, const char* failure) {
    if (!own || Bind(socket, address, port)) return true;
    RefusalLine(w_, "bind", address, port);
    Fail(failure);
    return false;
  };
  if (!bind(s_.HTTPServer && !s_.UseVirtualHost, s_.HttpSocket, INADDR_ANY, s_.ServerPort,
            "Could not bind server socket.")) {
    return false;
  }
  if (s_.HTTPServer && s_.UseVirtualHost) {
    // From the last to the first: of several hosts on one address and port the last one binds.
    for (auto host = s_.VirtualHosts.rbegin(); host != s_.VirtualHosts.rend(); ++host) {
      if ((*host)->Socket != -1) {
        (*host)->Bound = Bind((*host)->Socket, AddressOf((*host)->IPAddr), static_cast<int>((*host)->Port));
      }
    }
  }
  return bind(s_.SslServer != 0, s_.SslSocket, INADDR_ANY, s_.ServerPortSsl, "Could not bind server socket.") &&
         bind(proxy_ == SocketSource::kOwn, s_.ProxySocket, proxyAddress, s_.ServerPortProxy,
              "Could not bind proxy server socket.") &&
         bind(ftp_ == SocketSource::kOwn, s_.ProxyFtpSocket, proxyAddress, s_.ProxyFtp,
              "Could not bind proxy server socket.") &&
         bind(tunnel_ == SocketSource::kOwn, s_.ProxySslSocket, proxyAddress, s_.ProxySsl,
              "Could not bind security proxy server socket.");
}

void Start::ReadyLines() {
  const shell::VHost* last = s_.UseVirtualHost && !s_.VirtualHosts.empty() ? s_.VirtualHosts.back().get() : nullptr;
  std::string line = std::string("SERVER READY on ") + w_.HostName + " at";
  if (s_.HTTPServer) {
    line += " PORT " + std::to_string(last != nullptr ? static_cast<int>(last->Port) : s_.ServerPort) + ",";
  }
  if (s_.ProxyServer && (s_.PassHttp || s_.PassFtp)) {
    line += " PROXY PORT " + std::to_string(s_.ServerPortProxy);
    if (s_.ProxyFtp != s_.ServerPortProxy) line += ", " + std::to_string(s_.ProxyFtp);
  }
  w_.AddStatusLines(line.c_str());
  const std::string system = std::string(data_.szDescription) + SystemText(*w_.App) + " on Desktop: " + DesktopName();
  w_.AddStatusLines(system.c_str());
  w_.EchoStatus(system.c_str());
  const std::string root = "for DocumentRoot: " + (last != nullptr ? last->DocRoot : s_.DocumentRoot);
  w_.AddStatusLines(root.c_str());
}

bool Start::ListenSockets() {
  const std::uint32_t proxyAddress = AddressOf(s_.ProxyIP);
  if (s_.HTTPServer && s_.UseVirtualHost) {
    for (auto& host : s_.VirtualHosts) {
      if (host->Bound) host->Listening = Listen(host->Socket);
    }
  }
  struct Own {
    bool own;
    std::int32_t socket;
    std::uint32_t address;
    int port;
    const char* failure;
  } owns[] = {
      {s_.HTTPServer && !s_.UseVirtualHost, s_.HttpSocket, INADDR_ANY, s_.ServerPort,
       "Server socket failed to listen."},
      {s_.SslServer != 0, s_.SslSocket, INADDR_ANY, s_.ServerPortSsl, "SSL Server socket failed to listen."},
      {proxy_ == SocketSource::kOwn, s_.ProxySocket, proxyAddress, s_.ServerPortProxy,
       "Proxy Server socket failed to listen."},
      {ftp_ == SocketSource::kOwn, s_.ProxyFtpSocket, proxyAddress, s_.ProxyFtp,
       "Proxy Server socket failed to listen."},
      {tunnel_ == SocketSource::kOwn, s_.ProxySslSocket, proxyAddress, s_.ProxySsl,
       "Security Proxy Server socket failed to listen."},
  };
  for (const Own& own : owns) {
    if (own.own && !Listen(own.socket)) {
      RefusalLine(w_, "listen on", own.address, own.port);
      Fail(own.failure);
      return false;
    }
  }
  return true;
}

bool Start::StartAccept(std::int32_t* variable, HANDLE* handle, DWORD* id) {
  auto* start = new AcceptStart{&w_, variable};
  Runtime().threads.Enter();
  *handle = CreateThread(nullptr, 4096, WaitLoop, start, 0, id);
  if (*handle != nullptr) return true;
  Runtime().threads.Leave();
  delete start;
  return false;
}

bool Start::StartAcceptThreads() {
  DWORD id = 0;
  if (s_.HTTPServer && s_.UseVirtualHost) {
    for (auto& host : s_.VirtualHosts) {
      if (!host->Listening) continue;
      HANDLE thread = nullptr;
      if (!StartAccept(&host->Socket, &thread, &id)) {
        Fail("Can't create the Thread for Main Loop");
        return false;
      }
      host->AcceptThread = thread;
    }
  } else if (s_.HTTPServer && !StartAccept(&s_.HttpSocket, &w_.hWaitLoop, &w_.WaitLoopId)) {
    Fail("Can't create the Thread for Main Loop");
    return false;
  }
  if (s_.SslServer && !StartAccept(&s_.SslSocket, &w_.hSslWaitLoop, &w_.SslWaitLoopId)) {
    Fail("Can't create the Thread for SSL Main Loop");
    return false;
  }
  if (proxy_ == SocketSource::kOwn && !StartAccept(&s_.ProxySocket, &w_.hProxyWaitLoop, &w_.ProxyWaitLoopId)) {
    Fail("Can't create the Thread for Proxy Main Loop");
    return false;
  }
  if (ftp_ == SocketSource::kOwn &&
      !StartAccept(&s_.ProxyFtpSocket, &w_.hProxyFtpWaitLoop, &w_.ProxyFtpWaitLoopId)) {
    Fail("Can't create the Thread for FTP Proxy Main Loop");
    return false;
  }
  if (tunnel_ == SocketSource::kOwn &&
      !StartAccept(&s_.ProxySslSocket, &w_.hProxySslWaitLoop, &w_.ProxySslWaitLoopId)) {
    Fail("Can't create the Thread for SSL Tunnel Proxy Main Loop");
    return false;
  }
  return true;
}

void Start::Run() {
  ServerRuntime& runtime = Runtime();
  ReleaseHeldState(w_);
  ++runtime.run;
  AllocateTables(w_);
  if (runtime.threads.Live() == 0) s_.ActiveConnections = 0;
  w_.ResetStatusLines();
  ServerApp = w_.App;
  RegisterServerHotKey(w_);

  if (WSAStartup(MAKEWORD(1, 1), &data_) != 0) {
    MessageBeep(MB_ICONHAND);
    ::MessageBox(nullptr, "Winsock could not be initialized!", w_.App->GetName().c_str(), MB_OK | MB_ICONSTOP);
    WSACleanup();
    Undo();
    return;
  }
  registered_ = true;
  if (gethostname(w_.HostName, sizeof w_.HostName) != 0) {
    Fail("Could not resolve local host! Are you on-line?");
    return;
  }
  if (!LoadProxyLibrary(w_) || !LoadServiceLibrary(w_)) {
    Undo();
    return;
  }
  LoadDavLibrary(w_);
  if (!runtime.locksAlive) {
    CreateServerLocks();
    runtime.locksAlive = true;
  }
  // Before any request: the files that the web side must never hand out.
  ResolveOwnFiles(s_);
  for (const std::string& root : DocumentRootsHoldingLogs(s_)) {
    ErrorLine(w_, "Warning: DocumentRoot %s holds the server's logs; requests for them get 403\r\n",
              root.c_str());
  }
  if (!s_.ReadingNotes.empty()) {
    std::string notes;
    for (const std::string& note : s_.ReadingNotes) {
      // The line fits the log's message buffer.
      if (notes.size() + note.size() > 1800) {
        notes += "; ...";
        break;
      }
      notes += (notes.empty() ? "" : "; ") + note;
    }
    ErrorLine(w_, "Warning: settings read otherwise than stored: %s\r\n", notes.c_str());
  }
  if (!MakeSockets() || !BindSockets()) return;
  ReadyLines();
  if (!ListenSockets()) return;

  LoadRasLibrary(w_);
  if (w_.App->MessageBar != nullptr && (!s_.UseRas || w_.hRasDll != nullptr)) w_.App->MessageBar->SetText("");
  if (w_.App->LookupMessageBar != nullptr && !s_.GetHostname) w_.App->LookupMessageBar->SetText("");
  ServerWindow = &w_;

  if (w_.hHostNameThread == INVALID_HANDLE_VALUE && !StartHostNameThread(w_)) {
    Fail("Can't create the Thread for getting hostname");
    return;
  }
  if (!StartAcceptThreads()) return;
  bool quietEnd = false;
  if (!StartGateways(w_, &quietEnd)) {
    Fail(nullptr);
    return;
  }

  StartCgiHelper(w_);
  w_.ShowServer = s_.ShowServer.load();
  ErrorLine(w_, "VONDREL %s Ready.\r\n", "1.42m");
  if (s_.NotifyIcon && s_.NotifyIconShow && !w_.App->TrayIconAdded && w_.AddTrayIcon()) w_.App->TrayIconAdded = 1;
  w_.Running = 1;
  ShowReady(w_);
  if (w_.App->ServiceMode) SignalServiceReady();
}

}  // namespace

void StartupServerBody(httpWindow& window) {
  window.Stopping = 0;
  if (window.Running) return;
  Start(window).Run();
}

void CloseListeningSockets(httpWindow& window) {
  shell::Settings& s = window.settings();
  for (std::int32_t* variable : {&s.HttpSocket, &s.SslSocket, &s.ProxySocket, &s.ProxyFtpSocket, &s.ProxySslSocket}) {
    const std::int32_t socket = LoadSocket(variable);
    if (socket != -1) closesocket(static_cast<SOCKET>(socket));
  }
}

void StopStatus(httpWindow& window, const char* text) { window.Frame->SetStatus(text, -2); }

void ShowReady(httpWindow& window) { window.Frame->SetStatus(window.ReadyStatusText(), -1); }

}  // namespace server
