// The eight critical sections of the server.
#include "server/server_locks.h"

namespace server {

CRITICAL_SECTION ServerLocks[kServerLockCount];
CRITICAL_SECTION LogDateLock;

namespace {
// Made before main and never deleted: a thread may still check the date as the process ends.
[[maybe_unused]] const bool logDateLockMade = [] {
  InitializeCriticalSection(&LogDateLock);
  return true;
}();
}  // namespace

void CreateServerLocks() {
  for (CRITICAL_SECTION& section : ServerLocks) InitializeCriticalSection(&section);
}

void DeleteServerLocks() {
  for (CRITICAL_SECTION& section : ServerLocks) DeleteCriticalSection(&section);
}

}  // namespace server
