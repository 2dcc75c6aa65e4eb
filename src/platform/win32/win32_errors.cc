// errno -> Win32 error codes, and the per-thread last error.
#include "platform/win32/win32_errors.h"

#include <cerrno>

#include "platform/win32/sys.h"
#include "platform/win32/thread.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
// A thread kept for the next CreateThread starts it with no error, as a new thread does.
const bool lastErrorResets =
    (win32::RegisterThreadResetHook([] { lastError = ERROR_SUCCESS; }), true);
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

namespace win32 {

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // A path through a plain file ("a.txt/b") is a missing path to Win32.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Win32 opens of a folder as a file, and deletes of one, answer "access denied".
    case EACCES: case EPERM: case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Threads and semaphores report exhaustion as EAGAIN; a Win32 caller sees lack of memory.
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: case ETXTBSY: return ERROR_BUSY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EOPNOTSUPP: case ENOSYS: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return WAIT_TIMEOUT;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD ErrorFromErrnoForPath(int err, const std::string& osPath) {
  if (err != ENOENT) return ErrorFromErrno(err);
  auto slash = osPath.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string folder = osPath.substr(0, slash);
  if (sys::calls.stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace win32
