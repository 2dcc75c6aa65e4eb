// Named mutexes as the single-instance guard uses them: a name "exists" while any live process
// holds a handle of it. CreateMutex / OpenMutex / ReleaseMutex / CloseHandle.
// Linux: a lock file <runtime folder>/<name>.lock that every handle holds with flock(LOCK_SH).
// The kernel drops a lock when its holder ends, so a killed process frees the name. Whether any
// handle exists is found with a non-blocking LOCK_EX while holding the folder's gate file
// (.mutex-gate, LOCK_EX): converting a flock is not atomic, and without the gate two starters
// could both see "free".
// Ownership is not modelled: the handle itself is the guard. Waiting on a named mutex fails.
#pragma once

#include "platform/win32/kernel_object.h"  // CloseHandle, WaitForSingleObject, GetLastError
#include "platform/win32/win_types.h"

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// A handle of the name, made when no live process holds one. When one did, the handle is
// returned as well and the last error is ERROR_ALREADY_EXISTS (else ERROR_SUCCESS). Null with
// ERROR_INVALID_PARAMETER for a name that cannot be a file name (null, '/', '\\', "..").
HANDLE CreateMutex(const SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const char* name);

// A handle of the name when some live process holds one; null with ERROR_FILE_NOT_FOUND when
// none does.
HANDLE OpenMutex(DWORD desiredAccess, BOOL inheritHandle, const char* name);

// Always TRUE for a mutex handle (ownership is the handle's).
BOOL ReleaseMutex(HANDLE mutex);
