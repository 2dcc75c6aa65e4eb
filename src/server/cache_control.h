// The cache's background work: timer 1 of the server window (armed when a connection that wrote
// to the cache closes) starts the control thread, which starts the count thread and suspends it
// while connections are open; the timer's next expiry resumes it. A count pass applies the
// journal, counts the cache and prunes it under CacheSize megabytes (cache_maintenance.h).
// StopCacheControl marks the root index for a rebuild and ends both threads.
#pragma once

#include "platform/win32/win_types.h"

namespace server {

class httpWindow;

// Timer 1's expiry, on the window's thread.
void CacheTimerExpired(httpWindow& window);
void StopCacheControl(httpWindow& window);

// The thread functions; the parameter is the window.
DWORD CacheControl(void* window);
DWORD CacheCount(void* window);

}  // namespace server
