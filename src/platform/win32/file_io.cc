// CreateFile and the calls on an open file handle.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32/file_object.h"
#include "platform/win32/files.h"
#include "platform/win32/os_path.h"
#include "platform/win32/sys.h"
#include "platform/win32/time_zone.h"
#include "platform/win32/win32_errors.h"

namespace win32 {

DWORD RightsOf(DWORD desiredAccess) {
  DWORD rights = 0;
  if (desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) rights |= kShareRead;
  if (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) {
    rights |= kShareWrite;
  }
  if (desiredAccess & (DELETE | GENERIC_ALL)) rights |= kShareDelete;
  return rights;
}

namespace {

FILETIME FileTimeOf(const struct statx_timestamp& t) {
  return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

// Opens the file as the disposition asks, telling whether it existed before.
int OpenForDisposition(const std::string& path, int accessFlags, DWORD disposition, bool* existed) {
  int common = accessFlags | O_NONBLOCK | O_NOCTTY;
  switch (disposition) {
    case CREATE_NEW:
      *existed = false;
      return sys::RobustOpen(path.c_str(), common | O_CREAT | O_EXCL, 0666);
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      *existed = true;
      return sys::RobustOpen(path.c_str(), common, 0);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Try the existing file first, then make it; repeat if another opener raced us.
      for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = sys::RobustOpen(path.c_str(), common, 0);
        if (fd >= 0 || errno != ENOENT) {
          *existed = true;
          return fd;
        }
        fd = sys::RobustOpen(path.c_str(), common | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) {
          *existed = false;
          return fd;
        }
      }
      errno = EEXIST;
      return -1;
    default:
      errno = EINVAL;
      return -1;
  }
}

// ReadFile and WriteFile: moves bytes between the buffer and the file at the handle's position
// until all are through, the file ends (reading) or a call fails; *moved counts what went
// through either way, and the position moves by as much.
BOOL Transfer(HANDLE handle, char* buffer, DWORD count, DWORD* moved, void* overlapped,
              bool write) {
  if (moved != nullptr) *moved = 0;
  if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  if ((file->access & (write ? kShareWrite : kShareRead)) == 0) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  std::lock_guard<std::mutex> lock(file->mutex);
  DWORD done = 0;
  DWORD error = ERROR_SUCCESS;
  while (done < count) {
    // With O_APPEND, Linux's pwrite writes at the end whatever the offset says.
    auto offset = static_cast<off_t>(file->position);
    ssize_t n = write ? sys::calls.pwrite(file->fd, buffer + done, count - done, offset)
                      : sys::calls.pread(file->fd, buffer + done, count - done, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrorFromErrno(errno);
      break;
    }
    if (n == 0) {
      // The end of the file for a read; for a write that takes nothing, a full disk.
      if (write) error = ERROR_DISK_FULL;
      break;
    }
    done += static_cast<DWORD>(n);
    file->position += static_cast<std::uint64_t>(n);
  }
  if (moved != nullptr) *moved = done;
  return error == ERROR_SUCCESS ? TRUE : Fail(error, FALSE);
}

}  // namespace

FileObject::~FileObject() {
  // The descriptor closes before the entry goes, and under its part's lock: an open the table
  // lets in next finds no flock of ours in its way, and a file that takes the inode the close
  // freed never meets this handle's entry.
  if (access == 0) {
    sys::RobustClose(fd);
    return;
  }
  ShareTable::Instance().RemoveClosing(key, access, share, fd);
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  return LookupHandleAs<FileObject>(handle);
}

bool WithFileDescriptor(HANDLE handle, const std::function<void(int fd)>& use) {
  const std::shared_ptr<FileObject> file = LookupFile(handle);
  if (!file) return false;
  if ((file->access & kShareRead) == 0) return Fail(ERROR_ACCESS_DENIED, false);
  use(file->fd);
  return true;
}

bool OtherProcessHolds(const std::string& osPath) {
  int fd = sys::RobustOpen(osPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return false;
  bool held = sys::calls.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  sys::RobustClose(fd);  // also drops the test lock, if it was granted
  return held;
}

std::shared_ptr<FileObject> ShareOpenFile(int fd, const struct statx& sx, DWORD rights,
                                          DWORD shareMode, bool append) {
  const DWORD share = shareMode & (kShareRead | kShareWrite | kShareDelete);
  auto refuse = [fd](DWORD error) {
    sys::RobustClose(fd);
    return Fail(error, std::shared_ptr<FileObject>());
  };
  // A regular file: the O_NONBLOCK of the open (which kept it from waiting on a FIFO) changes
  // nothing for it and stays; a child that gets the file as its standard handle gets it cleared
  // (process.cc).
  if (!S_ISREG(sx.stx_mode)) return refuse(ERROR_ACCESS_DENIED);

  FileKey key{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
  // An open without rights takes no part in sharing. One with rights takes its place in the table
  // first, so that a conflicting open of another thread fails at once, then shows itself to other
  // processes with its flock, unless the process holds that file's flock already. An opener that
  // finds the flock still being taken by another thread of ours takes one of its own rather than
  // wait for it: both are shared, so neither is refused by the other.
  if (rights != 0) {
    ShareTable& table = ShareTable::Instance();
    bool lockHeld = false;
    if (!table.TryAdd(key, rights, share, &lockHeld)) return refuse(ERROR_SHARING_VIOLATION);
    if (int op = ShareTable::FlockOf(rights, share); op != 0 && !lockHeld) {
      if (sys::calls.flock(fd, op | LOCK_NB) != 0) {
        const DWORD error = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno);
        table.Remove(key, rights, share);
        return refuse(error);
      }
      table.KeepLock(key, fd);
    }
  }
  auto file = std::make_shared<FileObject>(fd, key, rights, share, append);
  if ((rights & kShareWrite) == 0) file->openFacts = sx;
  return file;
}

}  // namespace win32

using win32::FileObject;

HANDLE CreateFile(const char* name, DWORD desiredAccess, DWORD shareMode,
                  const SECURITY_ATTRIBUTES*, DWORD creationDisposition, DWORD, HANDLE) {
  std::optional<std::string> path = win32::OsPathFromAnsi(name);
  if (!path) return INVALID_HANDLE_VALUE;
  DWORD rights = win32::RightsOf(desiredAccess);
  bool truncate = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
  if (truncate && (rights & win32::kShareWrite) == 0) {
    return win32::Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  int accessFlags =
      (rights & win32::kShareWrite) ? ((rights & win32::kShareRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  const bool append = (desiredAccess & FILE_APPEND_DATA) != 0 &&
                      (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) == 0;
  if (append) accessFlags |= O_APPEND;
  bool existed = false;
  int fd = win32::OpenForDisposition(*path, accessFlags, creationDisposition, &existed);
  if (fd < 0) {
    DWORD error = errno == EEXIST ? ERROR_FILE_EXISTS : win32::ErrorFromErrnoForPath(errno, *path);
    return win32::Fail(error, INVALID_HANDLE_VALUE);
  }
  // One look at the open file gives its kind, its identity for sharing and, for a handle that
  // only reads, the facts of its first GetFileInformationByHandle.
  struct statx sx;
  if (win32::sys::calls.statx(fd, "", AT_EMPTY_PATH, win32::kOpenFileFacts, &sx) != 0) {
    const DWORD error = win32::ErrorFromErrno(errno);
    win32::sys::RobustClose(fd);
    return win32::Fail(error, INVALID_HANDLE_VALUE);
  }
  std::shared_ptr<FileObject> file = win32::ShareOpenFile(fd, sx, rights, shareMode, append);
  if (!file) return INVALID_HANDLE_VALUE;
  if (truncate && existed && win32::sys::calls.ftruncate(fd, 0) != 0) {
    return win32::Fail(win32::ErrorFromErrno(errno), INVALID_HANDLE_VALUE);  // file closes itself
  }
  HANDLE handle = win32::RegisterHandle(std::move(file));
  bool reportExisting =
      existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
  return win32::Transfer(handle, static_cast<char*>(buffer), toRead, read, overlapped, false);
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) {
  return win32::Transfer(handle, static_cast<char*>(const_cast<void*>(buffer)), toWrite, written,
                         overlapped, true);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  auto file = win32::LookupFile(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  std::int64_t move =
      distanceHigh != nullptr
          ? static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                static_cast<DWORD>(distance))
          : static_cast<std::int64_t>(distance);
  std::lock_guard<std::mutex> lock(file->mutex);
  std::int64_t base;
  switch (moveMethod) {
    case FILE_BEGIN:
      base = 0;
      break;
    case FILE_CURRENT:
      base = static_cast<std::int64_t>(file->position);
      break;
    case FILE_END: {
      struct stat st;
      if (win32::sys::calls.fstat(file->fd, &st) != 0) {
        return win32::Fail(win32::ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
      }
      base = st.st_size;
      break;
    }
    default:
      return win32::Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  std::int64_t target = base + move;
  if (target < 0) return win32::Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  file->position = static_cast<std::uint64_t>(target);
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(file->position >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(file->position & 0xFFFFFFFF);
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  auto file = win32::LookupFile(handle);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st;
  if (win32::sys::calls.fstat(file->fd, &st) != 0) {
    return win32::Fail(win32::ErrorFromErrno(errno), INVALID_FILE_SIZE);
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = win32::LookupFile(handle);
  if (!file) return FALSE;
  if ((file->access & win32::kShareWrite) == 0) return win32::Fail(ERROR_ACCESS_DENIED, FALSE);
  std::lock_guard<std::mutex> lock(file->mutex);
  if (win32::sys::calls.ftruncate(file->fd, static_cast<off_t>(file->position)) != 0) {
    return win32::Fail(win32::ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = win32::LookupFile(handle);
  if (!file) return FALSE;
  if (win32::sys::calls.fsync(file->fd) != 0)
    return win32::Fail(win32::ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  auto file = win32::LookupFile(handle);
  if (!file) return FALSE;
  struct statx sx;
  if (win32::sys::calls.statx(file->fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME | STATX_ATIME,
                              &sx) != 0) {
    return win32::Fail(win32::ErrorFromErrno(errno), FALSE);
  }
  // tmpfs and older file systems keep no birth time; the last write is the nearest stand-in.
  if (creation != nullptr) {
    *creation = win32::FileTimeOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
  }
  if (lastAccess != nullptr) *lastAccess = win32::FileTimeOf(sx.stx_atime);
  if (lastWrite != nullptr) *lastWrite = win32::FileTimeOf(sx.stx_mtime);
  return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  auto file = win32::LookupFile(handle);
  if (!file) return FALSE;
  auto asTimespec = [](const FILETIME* time) {
    struct timespec t{0, UTIME_OMIT};
    if (time == nullptr) return t;
    const std::uint64_t units =
        (static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    t.tv_sec = static_cast<time_t>(win32::UnixFromFileTime(*time));
    t.tv_nsec = static_cast<long>((units % 10000000) * 100);  // 100-nanosecond units
    return t;
  };
  const struct timespec times[2] = {asTimespec(lastAccess), asTimespec(lastWrite)};
  if (win32::sys::calls.futimens(file->fd, times) != 0)
    return win32::Fail(win32::ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information) {
  auto file = win32::LookupFile(handle);
  if (!file) return FALSE;
  if (information == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  struct statx sx;
  std::optional<struct statx> atOpen;
  {
    std::lock_guard<std::mutex> lock(file->mutex);
    atOpen.swap(file->openFacts);
  }
  if (atOpen) {
    sx = *atOpen;
  } else if (win32::sys::calls.statx(file->fd, "", AT_EMPTY_PATH, win32::kOpenFileFacts, &sx) !=
             0) {
    return win32::Fail(win32::ErrorFromErrno(errno), FALSE);
  }
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwFileAttributes = (sx.stx_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  information->ftCreationTime = win32::FileTimeOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
  information->ftLastAccessTime = win32::FileTimeOf(sx.stx_atime);
  information->ftLastWriteTime = win32::FileTimeOf(sx.stx_mtime);
  information->dwVolumeSerialNumber = static_cast<DWORD>(sx.stx_dev_major << 16 | sx.stx_dev_minor);
  information->nFileSizeHigh = static_cast<DWORD>(sx.stx_size >> 32);
  information->nFileSizeLow = static_cast<DWORD>(sx.stx_size);
  information->nNumberOfLinks = static_cast<DWORD>(sx.stx_nlink);
  information->nFileIndexHigh = static_cast<DWORD>(sx.stx_ino >> 32);
  information->nFileIndexLow = static_cast<DWORD>(sx.stx_ino);
  return TRUE;
}
