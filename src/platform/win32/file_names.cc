// The calls on file names: MoveFile, MoveFileEx, CopyFile, DeleteFile, GetFileAttributes. A
// rename or delete is checked against the share-mode table and made under its lock, so no open
// slips in between.
#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/file_object.h"
#include "platform/win32/files.h"
#include "platform/win32/os_path.h"
#include "platform/win32/sys.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// How much of the share table a rename or delete holds still: all of it for a move that replaces
// its target (it checks the target too), only the file it checks for any other.
enum class Freeze { kWholeTable, kFileOnly };

// Runs `act` (a rename or delete of `path`, giving a Win32 code) with the share table frozen,
// once no handle here or in another process forbids it; ERROR_SHARING_VIOLATION otherwise.
// How much a delete asks before it acts: DeleteFile tells a missing folder from a missing file
// and honours the holds of other processes; a file of a folder of our own needs neither.
struct DeleteChecks {
  bool tellFolder = true;
  bool askOthers = true;
};

template <typename Act>
BOOL WithDeleteRight(const std::string& path, bool folderAllowed, Freeze freeze, Act act,
                     DeleteChecks checks = {}) {
  struct stat st;
  if (sys::calls.lstat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (!checks.tellFolder && error == ENOENT) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
    return Fail(ErrorFromErrnoForPath(error, path), FALSE);
  }
  if (S_ISDIR(st.st_mode) && !folderAllowed) return Fail(ERROR_ACCESS_DENIED, FALSE);
  FileKey key{st.st_dev, st.st_ino};
  ShareTable& shares = ShareTable::Instance();
  const ShareTable::Frozen table = freeze == Freeze::kWholeTable ? ShareTable::Frozen(shares)
                                                                 : ShareTable::Frozen(shares, key);
  if (table.BlocksDelete(key)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  // Our own handles (all sharing delete here) hold flocks too; test others only without them.
  if (checks.askOthers && S_ISREG(st.st_mode) && !table.HasOpens(key) && OtherProcessHolds(path)) {
    return Fail(ERROR_SHARING_VIOLATION, FALSE);
  }
  DWORD error = act(table);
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

// Whether a handle here or a flock of another process forbids replacing the file at `path` (none
// there is no obstacle).
DWORD ReplaceRight(const ShareTable::Frozen& table, const std::string& path) {
  struct stat st;
  if (sys::calls.lstat(path.c_str(), &st) != 0) return ERROR_SUCCESS;
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  FileKey key{st.st_dev, st.st_ino};
  if (table.BlocksDelete(key)) return ERROR_SHARING_VIOLATION;
  if (S_ISREG(st.st_mode) && !table.HasOpens(key) && OtherProcessHolds(path)) {
    return ERROR_SHARING_VIOLATION;
  }
  return ERROR_SUCCESS;
}

// A name for a copy in progress beside `target`, new for every call of the process.
std::string CopyTempName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  name += ".copy-";
  name += std::to_string(sys::calls.getpid());
  name += '-';
  name += std::to_string(++counter);
  name += ".tmp";
  return name;
}

// Copies the open source's bytes to the open target; the Win32 code of the first failure.
DWORD CopyContents(HANDLE source, HANDLE target) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return GetLastError();
    }
    if (got == 0) return ERROR_SUCCESS;
    DWORD written = 0;
    if (!WriteFile(target, buffer.data(), got, &written, nullptr)) return GetLastError();
  }
}

}  // namespace
}  // namespace win32

BOOL MoveFile(const char* existingName, const char* newName) {
  std::optional<std::string> from = win32::OsPathFromAnsi(existingName);
  if (!from) return FALSE;
  std::optional<std::string> to = win32::OsPathFromAnsi(newName);
  if (!to) return FALSE;
  auto rename = [&](const win32::ShareTable::Frozen&) -> DWORD {
    if (win32::RenameNoReplace(*from, *to) == 0) return ERROR_SUCCESS;
    return errno == EEXIST ? ERROR_ALREADY_EXISTS : win32::ErrorFromErrnoForPath(errno, *to);
  };
  return win32::WithDeleteRight(*from, true, win32::Freeze::kFileOnly, rename);
}

BOOL MoveFileEx(const char* existingName, const char* newName, DWORD flags) {
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return MoveFile(existingName, newName);
  std::optional<std::string> from = win32::OsPathFromAnsi(existingName);
  if (!from) return FALSE;
  std::optional<std::string> to = win32::OsPathFromAnsi(newName);
  if (!to) return FALSE;
  auto replace = [&](const win32::ShareTable::Frozen& table) -> DWORD {
    if (DWORD refused = win32::ReplaceRight(table, *to); refused != ERROR_SUCCESS) return refused;
    if (win32::sys::calls.rename(from->c_str(), to->c_str()) == 0) return ERROR_SUCCESS;
    return win32::ErrorFromErrnoForPath(errno, *to);
  };
  return win32::WithDeleteRight(*from, true, win32::Freeze::kWholeTable, replace);
}

BOOL CopyFile(const char* existingName, const char* newName, BOOL failIfExists) {
  std::optional<std::string> to = win32::OsPathFromAnsi(newName);
  if (!to) return FALSE;
  HANDLE source = CreateFile(existingName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return FALSE;
  auto fail = [&](DWORD error, HANDLE target = INVALID_HANDLE_VALUE, const std::string& temp = {}) {
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
    if (!temp.empty()) DeleteFile(temp.c_str());
    CloseHandle(source);
    return win32::Fail(error, FALSE);
  };
  struct stat from;
  if (win32::sys::calls.fstat(win32::LookupFile(source)->fd, &from) != 0) {
    return fail(win32::ErrorFromErrno(errno));
  }
  struct stat existing;
  if (win32::sys::calls.stat(to->c_str(), &existing) == 0) {
    // Writing a file over itself would empty it before reading it.
    if (existing.st_dev == from.st_dev && existing.st_ino == from.st_ino) {
      return fail(ERROR_SHARING_VIOLATION);
    }
    if (failIfExists) return fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(existing.st_mode)) return fail(ERROR_ACCESS_DENIED);
  }
  const std::string temp = win32::CopyTempName(newName);
  HANDLE target = CreateFile(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) return fail(GetLastError());
  if (DWORD error = win32::CopyContents(source, target); error != ERROR_SUCCESS) {
    return fail(error, target, temp);
  }
  const int fd = win32::LookupFile(target)->fd;
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  if (win32::sys::calls.fchmod(fd, from.st_mode & 0777) != 0 ||
      win32::sys::calls.futimens(fd, times) != 0) {
    return fail(win32::ErrorFromErrno(errno), target, temp);
  }
  CloseHandle(target);
  if (!MoveFileEx(temp.c_str(), newName, MOVEFILE_REPLACE_EXISTING)) {
    return fail(GetLastError(), INVALID_HANDLE_VALUE, temp);
  }
  CloseHandle(source);
  return TRUE;
}

namespace win32 {
namespace {

BOOL DeleteFileChecking(const char* name, DeleteChecks checks) {
  std::optional<std::string> path = OsPathFromAnsi(name);
  if (!path) return FALSE;
  auto unlink = [&](const ShareTable::Frozen&) -> DWORD {
    if (sys::calls.unlink(path->c_str()) == 0) return ERROR_SUCCESS;
    const int error = errno;
    if (!checks.tellFolder && error == ENOENT) return ERROR_FILE_NOT_FOUND;
    return ErrorFromErrnoForPath(error, *path);
  };
  return WithDeleteRight(*path, false, Freeze::kFileOnly, unlink, checks);
}

}  // namespace

BOOL DeleteFileOfOurs(const char* name) { return DeleteFileChecking(name, {false, false}); }

}  // namespace win32

BOOL DeleteFile(const char* name) { return win32::DeleteFileChecking(name, {}); }

BOOL RemoveDirectory(const char* name) {
  std::optional<std::string> path = win32::OsPathFromAnsi(name);
  if (!path) return FALSE;
  if (win32::sys::calls.rmdir(path->c_str()) == 0) return TRUE;
  const int error = errno;
  return win32::Fail(error == ENOTEMPTY || error == EEXIST ? 145 : win32::ErrorFromErrnoForPath(error, *path), FALSE);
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
