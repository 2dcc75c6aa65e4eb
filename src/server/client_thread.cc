// The connection thread: prepares the access-log prefix and the client's name, then reads
// requests with one-tick selects, hands each complete one to the request handler, serves the
// pipelined requests already received, waits for the next request of a kept-alive connection,
// and releases the slot.
#include <cstdio>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/time_zone.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/thread.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/log_time.h"
#include "server/request_end.h"
#include "server/request_handler.h"
#include "server/runtime_internal.h"
#include "server/server_locks.h"
#include "server/server_runtime.h"
#include "server/server_timing.h"
#include "server/socket_io.h"
#include "shell/local_text.h"
#include "shell/log_rotation.h"

namespace server {
namespace {

const shell::LocalText kConnectedStatus("Connected to ", "接続中: ");

// The rotation check before a request that came from the network: the first request of a new
// month (LogClear 112) or day (113) moves the logs; the date is checked and set under
// LogDateLock, the paths read under ListLock, the files are moved outside both.
void CheckLogRotation(httpWindow& window) {
  shell::Settings& s = window.settings();
  const DWORD mode = s.LogClear;
  if (mode != 112 && mode != 113) return;
  SYSTEMTIME today;
  GetLocalTime(&today);
  bool rotate = false;
  {
    win32::CriticalSectionLock lock(&LogDateLock);
    SYSTEMTIME& last = s.LogDate;
    const bool changed = last.wYear != today.wYear || last.wMonth != today.wMonth ||
                         (mode == 113 && last.wDay != today.wDay);
    if (changed) {
      last.wYear = today.wYear;
      last.wMonth = today.wMonth;
      last.wDay = today.wDay;
      rotate = true;
    }
  }
  if (!rotate) return;
  // The paths are taken under ListLock (the Log page replaces them while the server runs), the
  // files are moved outside it.
  const char* period = mode == 112 ? "mon" : "day";
  std::vector<std::string> paths;
  {
    std::shared_lock<std::shared_mutex> lock(s.ListLock);
    shell::RotateLogs(s, period, today, [&paths](const std::string& path, const char*, const SYSTEMTIME&) {
      paths.push_back(path);
      return true;
    });
  }
  for (const std::string& path : paths) shell::RotateLog(path, period, today);
}

// The client's name from another slot's cache entry for the same address, else a reverse
// lookup; "" when there is none.
std::string ClientHostName(httpWindow& window, ClientConnection& connection, int slot) {
  {
    std::lock_guard<std::mutex> lock(window.HostCacheLock);
    for (int i = 0; i < static_cast<int>(window.ClientHostCache.size()); ++i) {
      const std::shared_ptr<HostCache>& entry = window.ClientHostCache[i];
      if (i != slot && entry && connection.link.RemoteAddr == entry->AddrText)
        return entry->HostName;
    }
  }
  const std::uint32_t address = connection.link.PeerAddr.sin_addr.s_addr;
  connection.link.HostEnt = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
  if (connection.link.HostEnt == nullptr || connection.link.HostEnt->h_name == nullptr) return "";
  return std::string(connection.link.HostEnt->h_name).substr(0, kHostNameMax);
}

}  // namespace

int HandleRequest(httpWindow& window, int slot, int offset) {
  const RequestHandler& handler = Runtime().handler;
  if (handler) return handler(window, slot, offset);
  return ServeRequest(window, slot, offset);
}

DWORD ClientThread(void* argument) {
  std::unique_ptr<ClientStart> start(static_cast<ClientStart*>(argument));
  httpWindow& window = *start->window;
  const int slot = start->slot;
  const shell::Settings& s = window.settings();
  ClientConnection& c = *window.conn[slot];

  c.request.Status = "200 OK";
  // c.link.RemoteAddr, the dotted address, was set by the accept (accept_loop.cc).
  window.Frame->SetStatus(std::string(kConnectedStatus.In(!s.English)) + c.link.RemoteAddr, slot);
  c.link.RemoteIP = c.link.PeerAddr.sin_addr.s_addr;
  if (s.RemoteHost) {
    c.link.RemoteHostName = ClientHostName(window, c, slot);
  } else {
    c.link.HostEnt = nullptr;
    c.link.RemoteHostName.clear();
  }
  const std::string logHost =
      c.link.RemoteHostName.empty() ? c.link.RemoteAddr : c.link.RemoteHostName;
  {
    std::lock_guard<std::mutex> lock(window.HostCacheLock);
    if (slot < static_cast<int>(window.ClientHostCache.size()) && !window.ClientHostCache[slot]) {
      window.ClientHostCache[slot] =
          std::make_shared<HostCache>(c.link.RemoteAddr.c_str(), c.link.RemoteHostName.c_str());
    }
  }
  c.link.LogPrefix = MakeLogPrefix(logHost, s.LogFormat);

  ClientRead(window, slot, start->offset);
  Runtime().threads.Leave();
  return 0;
}

namespace {

// What a client that closed its side left unread goes before the close. Its buffer lives in a
// frame of its own, not in ClientRead's: an idle connection's thread waits below ClientRead's
// frame, and a kilobyte there would keep one more page of every idle stack.
[[gnu::noinline]] void DrainClosedSocket(httpWindow& window, SOCKET socket) {
  char discard[1024];
  while (window.Recv(socket, discard, sizeof discard, 0) > 0) Sleep(0);
}

}  // namespace

int ClientRead(httpWindow& window, int slot, int offset) {
  const ServerTiming& timing = Timing();
  const shell::Settings& s = window.settings();
  ClientConnection& c = *window.conn[slot];
  const int threadId = static_cast<int>(GetCurrentThreadId());
  const int minimumRoom = static_cast<int>(s.InBufSize / 100);

  c.SaveLogPrefix();
  enum class Step { kBuffer, kReceive, kServe, kAfter, kWait, kClose } step = Step::kBuffer;
  AfterRequest after = AfterRequest::kReadOn;
  // The keep-alive wait saw normal data and no urgent data: the first receive of the next
  // request reads at once, and an end or error there closes as a look at the waiting bytes would.
  bool readableAfterWait = false;
  for (;;) {
    switch (step) {
      case Step::kBuffer:
        if (!c.MapRequestBuffer()) {
          ErrorLine(window, "Error: Can't Set Request Buffers in ClientRead() for Thread %d\r\n", slot);
          step = Step::kClose;
          break;
        }
        if (c.buffer.iSpaceRemaining == 0) {
          ErrorLine(window, "Error: iSpaceRemaining is already 0 in ClientRead() for Thread %d\r\n", slot);
        }
        step = Step::kReceive;
        break;

      case Step::kReceive: {
        step = Step::kServe;
        int idle = 0;
        const DWORD headerStart = GetTickCount();
        c.link.WaitingSince = headerStart;
        c.link.Waiting = ConnectionWait::kHeader;
        while (c.buffer.iSpaceRemaining > 0) {
          if (GetTickCount() - headerStart >= timing.headerTotalMs) {
            ErrorLine(window, "Warning: request header not complete in %u seconds in thread %d(ID=%d)\r\n",
                      static_cast<unsigned>(timing.headerTotalMs / 1000), slot, threadId);
            step = Step::kClose;
            break;
          }
          const SOCKET socket = c.link.Socket;
          const bool firstAfterWait = readableAfterWait;
          readableAfterWait = false;
          bool exceptional = false;
          const int ready = firstAfterWait
                                ? 1
                                : window.WaitReadableOrError(socket, timing.selectTickMs, &exceptional);
          // Another connection took the slot over (slot_takeover.h).
          if (c.link.LetGo) {
            step = Step::kClose;
            break;
          }
          if (ready < 0) {
            ErrorLine(window,
                      "Warning: select() failed when Recv() in thread %d(ID=%d, socket=%d), errono = %d\r\n",
                      slot, threadId, static_cast<int>(socket), WSAGetLastError());
            step = Step::kClose;
            break;
          }
          // Urgent data alone would leave a receive waiting for normal data forever.
          if (ready == 2 || (ready == 1 && exceptional)) {
            ErrorLine(window, "Warning: select() receives OOB or other error\r\n");
            step = Step::kClose;
            break;
          }
          if (ready == 0) {
            Sleep(0);
            if (++idle >= timing.idleSelectLimit) {
              ErrorLine(window, "Warning: select() timeout when Recv() in thread %d(ID=%d)\r\n", slot,
                        threadId);
              step = Step::kClose;
              break;
            }
            continue;
          }
          idle = 0;
          const int n = window.Recv(socket, c.buffer.IncomingDataBuffer + c.buffer.BytesRead,
                                    c.buffer.iSpaceRemaining, 0);
          c.buffer.LastRecv = n;
          if (firstAfterWait && n <= 0) {
            // The client closed (or the connection failed) while kept alive.
            step = Step::kClose;
            break;
          }
          if (n < 0) {
            const int code = WSAGetLastError();
            if (code == WSAECONNRESET) {
              ErrorLine(window,
                        "Warning: connection reset during Recv() in ClientRead() for Thread %d (ID = %d) with WSAECONNRESET\r\n",
                        slot, threadId);
            } else {
              ErrorLine(window,
                        "Warning: connection reset during Recv() in ClientRead() for Thread %d (ID = %d)  with errorcode %d\r\n",
                        slot, threadId, code);
            }
            step = Step::kClose;
            break;
          }
          if (n == 0) {
            // The peer closed: without a request there is nothing to serve.
            if (c.buffer.BytesInBuffer == 0) step = Step::kAfter;
            break;
          }
          c.NoteReceived(n);
          if (c.RequestReceived()) break;
          if (c.buffer.iSpaceRemaining >= minimumRoom) continue;
          ErrorLine(window, "Warning: Request too long for Thread %d (ID = %d)\r\n", slot, threadId);
          step = Step::kClose;
          break;
        }
        if (step == Step::kServe) {
          c.buffer.IncomingDataBuffer[c.buffer.BytesInBuffer] = '\0';
          CheckLogRotation(window);
        }
        break;
      }

      case Step::kServe:
        c.link.Waiting = ConnectionWait::kNone;
        if (c.buffer.IncomingDataBuffer == nullptr || c.buffer.IncomingDataBuffer[0] == '\0') {
          ErrorLine(window, "Warning: IncomingDataBuffer is NULL in ClientRead() for Thread %d\r\n", slot);
          CloseConnection(window, slot);
          return 0;
        }
        c.ParseVersionAndConnection();
        after = EndRequest(window.Io(), c, HandleRequest(window, slot, offset));
        step = Step::kAfter;
        break;

      case Step::kAfter:
        c.ResetRequest();
        if (after == AfterRequest::kReadOn && !c.proxy.IsProxyRequest && c.ShiftToNextRequest()) {
          // A pipelined request that is still coming is read on behind the bytes already here.
          step = c.RequestReceived() ? Step::kServe : Step::kReceive;
          break;
        }
        if (after == AfterRequest::kClose || c.link.bPersistent != 1) {
          CloseConnection(window, slot);
          return 0;
        }
        // Nothing of the request is needed while the connection waits: its buffer goes back now.
        c.ReleaseRequestBuffer();
        ShowReady(window);
        step = Step::kWait;
        break;

      case Step::kWait: {
        step = Step::kClose;
        c.link.WaitingSince = GetTickCount();
        c.link.Waiting = ConnectionWait::kKeepAlive;
        for (int waited = 0;;) {
          const SOCKET socket = c.link.Socket;
          bool exceptional = false;
          int ready = window.WaitReadableOrError(socket, timing.selectTickMs, &exceptional);
          if (ready == 1 && exceptional) {
            // Urgent data alone is no request: wait for normal data the usual way.
            ready = window.WaitReadable(socket, timing.selectTickMs);
          } else if (ready > 0 && !exceptional && c.link.bPersistent == 1) {
            c.ReleaseRequestBuffer();
            readableAfterWait = true;
            step = Step::kBuffer;
            break;
          }
          if (ready > 0 && c.link.bPersistent == 1) {
            const int waiting = window.PeekSocket(socket);
            if (waiting > 0) {
              c.ReleaseRequestBuffer();
              step = Step::kBuffer;
            } else if (waiting == 0) {
              DrainClosedSocket(window, socket);
            }
            break;
          }
          if (ready != 0) break;
          // A whole tick without a word: the connection is idle, and its thread's stack need not
          // keep the pages the request used.
          if (waited == 0) win32::ReleaseStackBelowCaller();
          if (++waited < s.KeepAliveTimeout && c.link.bPersistent == 1) {
            Sleep(0);
            continue;
          }
          break;
        }
        break;
      }

      case Step::kClose:
        c.link.bPersistent = 0;
        CloseConnection(window, slot);
        return 0;
    }
  }
}

}  // namespace server
