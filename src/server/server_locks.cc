// The eight critical sections of the server.
#include "server/server_locks.h"

namespace server {

CRITICAL_SECTION ServerLocks[kServerLockCount];

void CreateServerLocks() {
  for (CRITICAL_SECTION& section : ServerLocks) InitializeCriticalSection(&section);
}

void DeleteServerLocks() {
  for (CRITICAL_SECTION& section : ServerLocks) DeleteCriticalSection(&section);
}

}  // namespace server
