// Events: CreateEvent / OpenEvent / SetEvent / ResetEvent, waited for with WaitForSingleObject.
// An unnamed event lives in this process (a condition variable). A named one is shared between
// processes, as "VondsvcTerminateEvent" is between the service wrapper and the server.
// Linux for named events: a POSIX named semaphore (sem_open, sem_post, sem_clockwait) called
// "/vondrel-<hash of the runtime folder>-<name>", so programs that share a runtime folder share
// their events, and a test's sandbox sees none of the machine's.
//
// A named event is signalled while its semaphore's count is above 0; SetEvent raises the count
// only from 0, and a wait on a manual-reset event puts back what it took. The handle that made
// the semaphore removes its name on close (as Win32 forgets an event when its last handle
// closes, for the usual case of the maker closing last); handles opened earlier keep working.
#pragma once

#include "platform/win32/kernel_object.h"  // CloseHandle, WaitForSingleObject, GetLastError
#include "platform/win32/win_types.h"

inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// With a name that exists already: a handle of it and ERROR_ALREADY_EXISTS (the flags given are
// then ignored). Null with ERROR_INVALID_PARAMETER for a name that holds '/' or '\\'.
HANDLE CreateEvent(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState,
                   const char* name);
// Null with ERROR_FILE_NOT_FOUND when no event of that name exists. A named event opened here
// behaves as auto-reset.
HANDLE OpenEvent(DWORD desiredAccess, BOOL inheritHandle, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
