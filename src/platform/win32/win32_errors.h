// GetLastError / SetLastError (one code per thread, as Win32 keeps it) and the one place where a
// Linux errno becomes a Win32 error code.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

namespace win32 {

// The Win32 code for an errno. Unknown values give ERROR_GEN_FAILURE, never the raw errno.
DWORD ErrorFromErrno(int err);

// As ErrorFromErrno, but ENOENT on a path whose folder is missing gives ERROR_PATH_NOT_FOUND (3)
// rather than ERROR_FILE_NOT_FOUND (2), as Win32 tells the two apart. `osPath` is the name as
// handed to Linux.
DWORD ErrorFromErrnoForPath(int err, const std::string& osPath);

// Sets the thread's last error and returns the value given, for `return Fail(x, FALSE);`.
template <typename T>
T Fail(DWORD code, T result) {
  SetLastError(code);
  return result;
}

}  // namespace win32
