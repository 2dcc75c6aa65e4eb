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
  // How long a send to a client may take nothing before it counts as blocked (the client
  // sockets' send time-out); a transfer gives up after 200 such attempts in a row.
  DWORD sendBlockedWaitMs = 100;
  // How long the end of a request waits in all for the rest of a body that no one read, which
  // it reads and drops to keep the connection.
  DWORD bodyDropMs = 5000;
  // A close first ends the sending side and reads what the client still sends, for this long at
  // most, so that the close does not reset the connection under an answer the client is still
  // reading.
  DWORD lingerMs = 2000;
  // A connection that sends nothing for this many selects while its request is read is dropped.
  int idleSelectLimit = 91;
  // A request's header block must be whole within this time from the start of its reading: the
  // idle limit alone would let a client that drips a byte a tick hold its slot without end.
  DWORD headerTotalMs = 20000;
  // With every slot taken, a new connection may take the slot of one that has waited this long
  // for its header block, or of one idle in its keep-alive wait (slot_takeover.h); the accept
  // loop then looks for the freed slot again after takeoverPauseMs.
  DWORD takeoverHeaderMs = 2000;
  DWORD takeoverPauseMs = 20;
  // The accept loop's pause between two looks for a free slot; it gives up after
  // noSlotAttempts + 1 looks, writing a waiting line every noSlotLogEvery looks.
  DWORD noSlotPauseMs = 1000;
  int noSlotAttempts = 300;
  int noSlotLogEvery = 60;
  // The stop's wait for each thread it ends (the cache control thread gets a tenth), the pause
  // after dropping each kept-alive connection, and the pause between a stop and the start of a
  // restart.
  DWORD stopWaitMs = 15000;
  DWORD stopPersistentPauseMs = 10;
  DWORD restartDelayMs = 100;
  // The cache control thread looks at the connections this often while a count pass runs.
  DWORD cacheControlStepMs = 1000;
};

// The process's timing.
inline ServerTiming& Timing() {
  static ServerTiming timing;
  return timing;
}

}  // namespace server
