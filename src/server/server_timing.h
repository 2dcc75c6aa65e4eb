// The server's time constants in one place, with the values the server runs with as defaults, so
// that a test can shorten them. Read by every thread of the server without a lock: change them
// only while no server thread runs.
#pragma once

#include "platform/win32/win_types.h"

namespace server {

struct ServerTiming {
  // Pause between two opens of a log file that another writer holds (ERROR_SHARING_VIOLATION).
  DWORD logOpenRetryMs = 20;
  // Every select of a connection thread waits this long; the idle and keep-alive limits count
  // such waits.
  DWORD selectTickMs = 1000;
  // Pause before sending a piece again after the socket reported that it would block.
  DWORD sendBlockedWaitMs = 100;
};

// The process's timing.
inline ServerTiming& Timing() {
  static ServerTiming timing;
  return timing;
}

}  // namespace server
