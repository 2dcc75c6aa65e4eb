// The choice of a waiting connection to let go when every slot is taken, and its let-go.
#include "server/slot_takeover.h"

#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/critical_section.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/runtime_internal.h"
#include "server/server_locks.h"
#include "server/server_timing.h"
#include "server/socket_io.h"

namespace server {
namespace {

// How long a connection let go may take to free its slot before the next look lets another go.
constexpr DWORD kLetGoGraceMs = 1000;

}  // namespace

bool LetGoOfWaitingConnection(httpWindow& window) {
  const DWORD now = GetTickCount();
  std::string address;
  ConnectionWait kind = ConnectionWait::kNone;
  {
    win32::CriticalSectionLock hold(&SlotLock);
    int header = -1;
    int idle = -1;
    DWORD headerWaited = 0;
    DWORD idleWaited = 0;
    for (int i = 0; i < window.MaxThread; ++i) {
      const ClientConnection* c = window.conn[i];
      if (c == nullptr) continue;
      // One let go a moment ago is about to free its slot: that slot is for this connection,
      // and no other client is let go for it meanwhile.
      if (c->link.LetGo) {
        if (now - c->link.LetGoAt < kLetGoGraceMs) return true;
        continue;
      }
      const DWORD waited = now - c->link.WaitingSince;
      switch (c->link.Waiting.load()) {
        case ConnectionWait::kHeader:
          if (waited >= Timing().takeoverHeaderMs && (header < 0 || waited > headerWaited)) {
            header = i;
            headerWaited = waited;
          }
          break;
        case ConnectionWait::kKeepAlive:
          if (idle < 0 || waited > idleWaited) {
            idle = i;
            idleWaited = waited;
          }
          break;
        case ConnectionWait::kNone:
          break;
      }
    }
    const int chosen = header >= 0 ? header : idle;
    if (chosen < 0) return false;
    ClientConnection& c = *window.conn[chosen];
    kind = c.link.Waiting;
    c.link.LetGoAt = now;
    c.link.LetGo = true;
    c.link.bPersistent = 0;
    address = c.link.RemoteAddr;
    // Its thread's wait ends at once; the socket is closed by that thread, under this lock.
    const SOCKET socket = c.link.Socket;
    if (socket != INVALID_SOCKET) shutdown(socket, SD_BOTH);
  }
  ErrorLine(window, "Warning: no more client socket available, letting %s go (%s)\r\n", address.c_str(),
            kind == ConnectionWait::kHeader ? "its request header is late" : "idle in keep-alive");
  return true;
}

}  // namespace server
