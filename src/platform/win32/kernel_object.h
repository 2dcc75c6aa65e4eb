// Kernel objects behind HANDLE: the base class every kind derives from (thread, event, mutex,
// file, file mapping), the process-wide handle table, CloseHandle and WaitForSingleObject.
// Handle values are numbers of ours, never reused; the table keeps each object alive while a
// call that looked it up still uses it, so a CloseHandle on another thread never frees an object
// under a waiter.
#pragma once

#include <memory>

#include "platform/win32/win_types.h"

// Drops the handle; the object goes when no call still uses it. FALSE with ERROR_INVALID_HANDLE
// for a value that is not an open handle (null, -1, closed already).
BOOL CloseHandle(HANDLE handle);

// WAIT_OBJECT_0 when the object is signalled within `milliseconds` (INFINITE: no limit),
// WAIT_TIMEOUT otherwise, WAIT_FAILED with the last error set for a bad handle or an object that
// cannot be waited for.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace win32 {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waits until the object is signalled. The default: not waitable (ERROR_INVALID_HANDLE).
  virtual DWORD Wait(DWORD milliseconds);
};

// Enters an object in the table and returns its new handle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object of a handle, or null (with ERROR_INVALID_HANDLE set) when the handle is not open
// or is of another kind.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle);

// Open handles right now (tests check that nothing leaks).
std::size_t OpenHandleCount();

}  // namespace win32

#include "platform/win32/win32_errors.h"

template <typename T>
std::shared_ptr<T> win32::LookupHandleAs(HANDLE handle) {
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(LookupHandle(handle));
  if (!typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}
