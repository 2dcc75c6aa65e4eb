// The calls on file names: MoveFile, DeleteFile, GetFileAttributes. A rename or delete is
// checked against the share-mode table and made under its lock, so no open slips in between.
#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/win32/file_object.h"
#include "platform/win32/files.h"
#include "platform/win32/os_path.h"
#include "platform/win32/sys.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// Runs `act` (a rename or delete of `path`, giving a Win32 code) under the share table's lock,
// once no handle here or in another process forbids it; ERROR_SHARING_VIOLATION otherwise.
template <typename Act>
BOOL WithDeleteRight(const std::string& path, bool folderAllowed, Act act) {
  struct stat st;
  if (sys::calls.lstat(path.c_str(), &st) != 0) {
    return Fail(ErrorFromErrnoForPath(errno, path), FALSE);
  }
  if (S_ISDIR(st.st_mode) && !folderAllowed) return Fail(ERROR_ACCESS_DENIED, FALSE);
  ShareTable& table = ShareTable::Instance();
  auto lock = table.Lock();
  FileKey key{st.st_dev, st.st_ino};
  if (table.BlocksDelete(key)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  // Our own handles (all sharing delete here) hold flocks too; test others only without them.
  if (S_ISREG(st.st_mode) && !table.HasOpens(key) && OtherProcessHolds(path)) {
    return Fail(ERROR_SHARING_VIOLATION, FALSE);
  }
  DWORD error = act();
  return error == ERROR_SUCCESS ? TRUE : Fail(error, FALSE);
}

// rename that never replaces an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (sys::calls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE (EINVAL also means "a folder into itself", which the
  // plain rename below reports again). The test and the rename are then two steps.
  struct stat st;
  if (sys::calls.lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return sys::calls.rename(from.c_str(), to.c_str());
}

}  // namespace
}  // namespace win32

BOOL MoveFile(const char* existingName, const char* newName) {
  std::optional<std::string> from = win32::OsPathFromAnsi(existingName);
  if (!from) return FALSE;
  std::optional<std::string> to = win32::OsPathFromAnsi(newName);
  if (!to) return FALSE;
  return win32::WithDeleteRight(*from, true, [&]() -> DWORD {
    if (win32::RenameNoReplace(*from, *to) == 0) return ERROR_SUCCESS;
    return errno == EEXIST ? ERROR_ALREADY_EXISTS : win32::ErrorFromErrnoForPath(errno, *to);
  });
}

BOOL DeleteFile(const char* name) {
  std::optional<std::string> path = win32::OsPathFromAnsi(name);
  if (!path) return FALSE;
  return win32::WithDeleteRight(*path, false, [&]() -> DWORD {
    if (win32::sys::calls.unlink(path->c_str()) == 0) return ERROR_SUCCESS;
    return win32::ErrorFromErrnoForPath(errno, *path);
  });
}

DWORD GetFileAttributes(const char* name) {
  std::optional<std::string> path = win32::OsPathFromAnsi(name);
  if (!path) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (win32::sys::calls.stat(path->c_str(), &st) != 0) {
    return win32::Fail(win32::ErrorFromErrnoForPath(errno, *path), INVALID_FILE_ATTRIBUTES);
  }
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}
