// The accept loop of a listening socket, which takes a free connection slot, accepts into it and
// starts the connection's thread; the release of a slot; and the record of threads inside the
// server.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "platform/owl/application.h"
#include "platform/owl/ui_thread.h"
#include "platform/owl/win_functions.h"
#include "platform/win32/clock.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/thread.h"
#include "platform/win32/timed_wait.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/listener_plan.h"
#include "server/runtime_internal.h"
#include "server/server_locks.h"
#include "server/server_runtime.h"
#include "server/server_timing.h"
#include "server/slot_takeover.h"
#include "server/slot_wait.h"
#include "server/socket_io.h"

namespace server {

// ---- Threads inside the server ----------------------------------------------------------------

void ServerThreads::Enter() {
  std::lock_guard<std::mutex> lock(lock_);
  ++live_;
}

void ServerThreads::Leave() {
  std::lock_guard<std::mutex> lock(lock_);
  if (--live_ == 0) idle_.notify_all();
}

int ServerThreads::Live() const {
  std::lock_guard<std::mutex> lock(lock_);
  return live_;
}

bool ServerThreads::WaitIdle(DWORD ms) {
  std::unique_lock<std::mutex> lock(lock_);
  return win32::WaitForMs(idle_, lock, ms, [this] { return live_ == 0; });
}

ServerRuntime& Runtime() {
  static ServerRuntime* runtime = new ServerRuntime();
  return *runtime;
}

void SetRequestHandler(RequestHandler handler) { Runtime().handler = std::move(handler); }

std::int32_t LoadSocket(std::int32_t* variable) {
  return std::atomic_ref<std::int32_t>(*variable).load();
}

void StoreSocket(std::int32_t* variable, std::int32_t value) {
  std::atomic_ref<std::int32_t>(*variable).store(value);
}

// ---- Shared helpers ---------------------------------------------------------------------------

namespace {
std::mutex& MessageLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

void ErrorLine(httpWindow& window, const char* format, ...) {
  const std::lock_guard<std::mutex> hold(MessageLock());
  va_list args;
  va_start(args, format);
  std::vsnprintf(httpWindow::MessageBuffer, sizeof httpWindow::MessageBuffer, format, args);
  va_end(args);
  window.WriteErrorLog(httpWindow::MessageBuffer);
}

void PostForThisRun(httpWindow& window, std::function<void(httpWindow&)> work) {
  httpWindow* target = &window;
  const std::uint64_t run = Runtime().run;
  owl::PostToUiThread([target, run, work = std::move(work)] {
    if (ServerWindow == target && Runtime().run == run) work(*target);
  });
}

// ---- The accept loop --------------------------------------------------------------------------

namespace {

enum class LoopEnd { kQuit, kRestart, kRebuild };

ListeningSockets SocketsOf(shell::Settings& s) {
  return {LoadSocket(&s.HttpSocket), LoadSocket(&s.SslSocket), LoadSocket(&s.ProxySocket),
          LoadSocket(&s.ProxyFtpSocket), LoadSocket(&s.ProxySslSocket)};
}

// The socket an accept loop takes connections from, with the service offset they get: the
// socket's own, or that of a listener it serves for one local address.
struct Listener {
  SOCKET socket;
  int offset;
  AddressListener byAddress;
};

// What a pass did with the free slot it took.
enum class SlotOutcome { kStarted, kNoMemory, kAcceptFailed, kNoThread };

// A connection's record and its thread, made before SlotLock is taken: the lock, which every
// closing connection waits for, is then held only for the slot search, the accept and the slot's
// fields. The thread is suspended until its slot is filled; what a pass could not use waits for
// the next pass.
class PreparedStart {
 public:
  explicit PreparedStart(httpWindow& window) : window_(window) {}
  ~PreparedStart() {
    if (thread_ != nullptr) {
      // Never run: its function is not called, and it is counted out here.
      TerminateThread(thread_, 0);
      CloseHandle(thread_);
      Runtime().threads.Leave();
      delete start_;
    }
    delete connection_;
  }
  PreparedStart(const PreparedStart&) = delete;
  PreparedStart& operator=(const PreparedStart&) = delete;

  // Makes what is missing; what failed stays missing.
  void Make(int offset) {
    if (connection_ == nullptr) {
      try {
        connection_ = new ClientConnection(window_.settings(), window_.Frame);
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    if (thread_ != nullptr) return;
    start_ = new ClientStart{&window_, -1, offset};
    Runtime().threads.Enter();
    thread_ = CreateThread(nullptr, 4096, ClientThread, start_, CREATE_SUSPENDED, &id_);
    if (thread_ == nullptr) {
      Runtime().threads.Leave();
      delete start_;
      start_ = nullptr;
    }
  }

  ClientConnection* connection() const { return connection_; }
  bool HasThread() const { return thread_ != nullptr; }

  // Hands the record over to the slot; the connection's thread is then the slot's.
  ClientConnection* TakeConnection() { return std::exchange(connection_, nullptr); }
  HANDLE TakeThread(int slot, int offset, DWORD* id) {
    start_->slot = slot;
    start_->offset = offset;
    start_ = nullptr;
    *id = id_;
    return std::exchange(thread_, nullptr);
  }

 private:
  httpWindow& window_;
  ClientConnection* connection_ = nullptr;
  ClientStart* start_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD id_ = 0;
};

// Fills a free slot with the prepared record and thread: the accept into the record, the slot's
// thread and the count. SlotLock is held by the caller all through, so that two accept loops
// never take one slot. A failure leaves the slot free again; *acceptError gets accept's error
// code. The thread stays suspended: *started gets its handle, for the caller to resume once
// SlotLock is free, and *replaced the handle of the slot's previous thread, for the caller to
// close then.
SlotOutcome FillSlot(httpWindow& window, const Listener& listener, int slot, PreparedStart& prepared,
                     int* acceptError, HANDLE* started, HANDLE* replaced) {
  ClientConnection* connection = prepared.connection();
  if (connection == nullptr) return SlotOutcome::kNoMemory;
  window.conn[slot] = connection;
  int length = sizeof connection->link.PeerAddr;
  const SOCKET accepted =
      accept(listener.socket, reinterpret_cast<sockaddr*>(&connection->link.PeerAddr), &length);
  if (accepted == INVALID_SOCKET) {
    *acceptError = WSAGetLastError();
    window.conn[slot] = nullptr;
    return SlotOutcome::kAcceptFailed;
  }
  if (!prepared.HasThread()) {
    closesocket(accepted);
    window.conn[slot] = nullptr;
    return SlotOutcome::kNoThread;
  }
  // It carries the listener's TCP_NODELAY and send time-out (server_start.cc Listen).
  connection->link.Socket = accepted;
  // Set here, under SlotLock, where other slots' threads compare it (busy_limit.cc): the
  // connection thread then needs no SlotLock of its own before its first request.
  connection->link.RemoteAddr =
      std::string(inet_ntoa(connection->link.PeerAddr.sin_addr)).substr(0, kRemoteAddrMax);

  int offset = listener.offset;
  if (listener.byAddress.offset >= 0) {
    int local = sizeof connection->link.LocalAddr;
    if (getsockname(accepted, reinterpret_cast<sockaddr*>(&connection->link.LocalAddr), &local) == 0 &&
        connection->link.LocalAddr.sin_addr.s_addr == listener.byAddress.address) {
      offset = listener.byAddress.offset;
    }
  }

  prepared.TakeConnection();
  DWORD id = 0;
  const HANDLE thread = prepared.TakeThread(slot, offset, &id);
  *replaced = window.ThreadHandles[slot];
  window.ThreadHandles[slot] = thread;
  window.ThreadIds[slot] = id;
  ++window.settings().ActiveConnections;
  *started = thread;
  return SlotOutcome::kStarted;
}

// Takes the first free slot and fills it, holding SlotLock from the search to the end of the
// fill; none when no slot is free.
std::optional<SlotOutcome> TakeSlot(httpWindow& window, const Listener& listener, PreparedStart& prepared,
                                    int* slot, int* acceptError) {
  std::optional<SlotOutcome> outcome;
  HANDLE started = nullptr;
  HANDLE replaced = INVALID_HANDLE_VALUE;
  {
    win32::CriticalSectionLock hold(&SlotLock);
    for (int i = 0; i < window.MaxThread; ++i) {
      if (window.conn[i] == nullptr) {
        *slot = i;
        outcome = FillSlot(window, listener, i, prepared, acceptError, &started, &replaced);
        break;
      }
    }
  }
  // The thread's handle and id are in the slot before it can end and free the slot; it runs
  // only now, so that it never waits for this SlotLock. A stop frees the handles only once this
  // thread, too, has ended.
  if (started != nullptr) ResumeThread(started);
  if (replaced != INVALID_HANDLE_VALUE) CloseHandle(replaced);
  return outcome;
}

LoopEnd AcceptLoop(httpWindow& window, std::int32_t* variable) {
  const ServerTiming& timing = Timing();
  shell::Settings& s = window.settings();
  const ListeningSockets sockets = SocketsOf(s);
  const int offset = ServiceOffset(s, sockets, LoadSocket(variable));
  const AddressListener byAddress = AddressListenerOf(s, sockets, LoadSocket(variable));
  PreparedStart prepared(window);
  // When this loop last wrote a waiting line: a wait that a freed slot ended at once is followed
  // by the next one, whose first line comes no sooner than a pause after the last, as when each
  // wait lasted a whole pause.
  std::optional<DWORD> lastWaitingLine;
  while (LoadSocket(variable) != -1) {
    const Listener listener{static_cast<SOCKET>(LoadSocket(variable)), offset, byAddress};
    const int ready = window.WaitReadable(listener.socket, timing.selectTickMs);
    if (ready < 0) {
      if (LoadSocket(variable) == -1) break;
      ErrorLine(window, "Warning: select failed (code = %d), socket = %u, iProxy = %d, continue...\r\n",
                WSAGetLastError(), static_cast<unsigned>(listener.socket), offset);
      // A failure that repeats would otherwise write a line per pass at full speed.
      Sleep(timing.selectTickMs);
      continue;
    }
    if (ready == 0) {
      Sleep(0);
      continue;
    }
    if (LoadSocket(variable) == -1) break;

    int slot = -1;
    int code = 0;
    std::optional<SlotOutcome> outcome;
    prepared.Make(offset);
    // The attempts are counted by the pauses waited, and a freed slot ends the pause early, so
    // that the waiting lines keep their times and the restart its delay.
    const DWORD waitStart = GetTickCount();
    for (int nextLine = 0;;) {
      const std::uint64_t freed = SlotsFreed();
      outcome = TakeSlot(window, listener, prepared, &slot, &code);
      if (outcome) break;
      // A slot held by a client that only waits goes to this one.
      if (LetGoOfWaitingConnection(window)) {
        Sleep(timing.takeoverPauseMs);
        continue;
      }
      const int attempt = static_cast<int>((GetTickCount() - waitStart) / timing.noSlotPauseMs);
      if (attempt >= nextLine) {
        const DWORD now = GetTickCount();
        if (attempt > 0 || !lastWaitingLine || now - *lastWaitingLine >= timing.noSlotPauseMs) {
          ErrorLine(window, "Warning: no more client socket available, waiting...\r\n");
          lastWaitingLine = now;
        }
        // One line per due look, even when a late wake-up passed several: a busy machine
        // writes them late rather than not at all.
        nextLine += timing.noSlotLogEvery;
      }
      const DWORD pauseEnd = static_cast<DWORD>(attempt + 1) * timing.noSlotPauseMs;
      const DWORD waited = GetTickCount() - waitStart;
      if (waited < pauseEnd) WaitForFreedSlot(freed, pauseEnd - waited);
      // A stop while every slot is busy ends the wait with the loop.
      if (LoadSocket(variable) == -1) return LoopEnd::kQuit;
      const DWORD pauses = (GetTickCount() - waitStart) / timing.noSlotPauseMs;
      if (pauses > static_cast<DWORD>(timing.noSlotAttempts) && nextLine > timing.noSlotAttempts) {
        ErrorLine(window, "Warning: no more client socket available, restarting server...\r\n");
        return LoopEnd::kRebuild;
      }
    }

    switch (*outcome) {
      case SlotOutcome::kStarted:
        break;
      case SlotOutcome::kNoMemory:
        Sleep(0);
        ErrorLine(window, "Error: can't create new connection, continue...\r\n");
        break;
      case SlotOutcome::kNoThread:
        Sleep(0);
        ErrorLine(window, "Can't create thread for Thread %d\r\n", slot);
        break;
      case SlotOutcome::kAcceptFailed:
        if (LoadSocket(variable) == -1) return LoopEnd::kQuit;
        if (code == WSAENOTSOCK) {
          ErrorLine(window, "Warning: accept failed (code = %d), quit...\r\n", code);
          return LoopEnd::kQuit;
        }
        if (code == WSAENOBUFS || (code > 0 && code < 10000)) {
          ErrorLine(window, "Warning: accept failed (code = %d), restart...\r\n", code);
          return LoopEnd::kRestart;
        }
        ErrorLine(window, "Warning: accept failed (code = %d), continue...\r\n", code);
        Sleep(timing.selectTickMs);
        break;
    }
  }
  return LoopEnd::kQuit;
}

}  // namespace

DWORD WaitLoop(void* argument) {
  std::unique_ptr<AcceptStart> start(static_cast<AcceptStart*>(argument));
  httpWindow& window = *start->window;
  const LoopEnd end = AcceptLoop(window, start->socketVariable);
  // The stop and start run on the UI thread, never on this one, which has to end for the stop.
  if (end == LoopEnd::kRestart) {
    PostForThisRun(window, [](httpWindow& w) {
      w.StopServer();
      Sleep(Timing().restartDelayMs);
      w.StartServer();
    });
  } else if (end == LoopEnd::kRebuild) {
    PostForThisRun(window, [](httpWindow& w) {
      w.StopServer();
      PostQuitMessage(-1);
      if (w.App != nullptr) w.App->ExitAfterRun = 0;
    });
  }
  Runtime().threads.Leave();
  return 0;
}

// ---- Releasing a slot -------------------------------------------------------------------------

namespace {

// The most a closing connection reads and drops of what the client still sends.
constexpr std::int64_t kLingerBytesMax = 256 * 1024;

// The first half of a close, on the connection's own thread before the slot is released: the
// client reads the end of the stream after the last answer, and what it still sends meanwhile
// (a pipelined request, the rest of a body) is read and dropped for a moment. Closing a socket
// with unread bytes resets the connection, and a reset can destroy the end of an answer that
// the client has not read yet.
// True when the sending side was shut down.
bool FinishSending(httpWindow& window, int slot) {
  const ClientConnection* connection = window.conn[slot];
  if (connection == nullptr || window.Stopping) return false;
  const SOCKET socket = connection->link.Socket;
  if (socket == INVALID_SOCKET || shutdown(socket, SD_SEND) != 0) return false;
  window.Io().DropIncoming(socket, kLingerBytesMax, Timing().lingerMs);
  return true;
}

}  // namespace

int CloseConnection(httpWindow& window, int slot) {
  shell::Settings& s = window.settings();
  bool armTimer = false;
  const bool sendShut = FinishSending(window, slot);
  // Taken out of the slot under SlotLock, closed and deleted after it: the accept loops wait for
  // SlotLock, and neither needs it once the slot no longer holds them.
  ClientConnection* connection = nullptr;
  SOCKET origin = INVALID_SOCKET;
  SOCKET socket = INVALID_SOCKET;
  {
    win32::CriticalSectionLock lock(&SlotLock);
    connection = window.conn[slot];
    if (connection != nullptr) {
      origin = connection->proxy.OriginSocket.exchange(INVALID_SOCKET);
      socket = connection->link.Socket.exchange(INVALID_SOCKET);
      if (socket != INVALID_SOCKET) {
        armTimer = s.ProxyServer && s.Cache && s.CacheSize > 0 &&
                   (connection->proxy.CacheWritten || s.CacheCountRunning);
      }
      // Also when the stop closed the socket already: the connection has ended either way.
      if (s.ActiveConnections > 0) --s.ActiveConnections;
      connection->proxy.CacheWritten = 0;
      window.conn[slot] = nullptr;
    }
  }
  if (connection != nullptr) NoteSlotFreed();
  if (origin != INVALID_SOCKET) {
    shutdown(origin, SD_BOTH);
    closesocket(origin);
  }
  if (socket != INVALID_SOCKET) {
    // The end of the stream has gone out already when the sending side was shut down; else it
    // goes out before the close (which resets the connection when input is left unread).
    if (!sendShut) shutdown(socket, SD_BOTH);
    closesocket(socket);
  }
  delete connection;  // releases its request buffer too
  if (armTimer) {
    const DWORD seconds = s.CacheGarbageCollectionTimer;
    {
      const std::lock_guard<std::mutex> hold(MessageLock());
      std::snprintf(httpWindow::MessageBuffer, sizeof httpWindow::MessageBuffer,
                    "Cache: Cache timer set. Cache Control thread will begin in %d seconds\r\n",
                    static_cast<int>(seconds));
      window.WriteCacheLog(httpWindow::MessageBuffer);
    }
    PostForThisRun(window, [seconds](httpWindow& w) { w.SetTimer(1, seconds * 1000); });
  }
  if (!window.Stopping) ShowReady(window);
  return 0;
}

}  // namespace server
