// ServerLocks: the server's eight critical sections, made by each start and deleted by each stop.
// Three are entered: EnvLock (the helper's one exchange and an ISAPI extension's whole call; a
// program started by the server itself shares nothing with another start), SlotLock (taking and
// freeing a connection slot with the count of connections) and ExecLock (DELETE and MOVE on the
// documents, and every program run with SingleCGI on).
// LogDateLock (the log date check before a request, the proxy's scan of the slots' target caches,
// the Log page's "rotate now") lives as long as the process: the Log page sets the date while no
// server runs too, after a failed start or a stop. They are re-entrant for their owner; the
// server's routines never hold two of them at once.
#pragma once

#include "platform/win32/critical_section.h"

namespace server {

inline constexpr int kServerLockCount = 8;

extern CRITICAL_SECTION ServerLocks[kServerLockCount];
inline CRITICAL_SECTION& EnvLock = ServerLocks[0];
extern CRITICAL_SECTION LogDateLock;
inline CRITICAL_SECTION& SlotLock = ServerLocks[2];
inline CRITICAL_SECTION& ExecLock = ServerLocks[3];

void CreateServerLocks();
// No thread may be inside one, or enter one again before the next CreateServerLocks.
void DeleteServerLocks();

}  // namespace server
