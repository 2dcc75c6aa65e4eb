// Named mutexes over flock'ed lock files in the runtime folder.
#include "platform/win32/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/win32/kernel_object.h"
#include "platform/win32/runtime_dir.h"
#include "platform/win32/sys.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

int FlockRetrying(int fd, int operation) {
  int rc;
  do {
    rc = sys::calls.flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The gate of the runtime folder, held LOCK_EX while a handle is made or dropped.
class Gate {
 public:
  explicit Gate(const std::string& folder) {
    std::string path = folder + "/.mutex-gate";
    fd_ = sys::RobustOpen(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd_ < 0) {
      error_ = ErrorFromErrnoForPath(errno, path);
    } else if (FlockRetrying(fd_, LOCK_EX) != 0) {
      error_ = ErrorFromErrno(errno);
      sys::RobustClose(fd_);
      fd_ = -1;
    }
  }
  ~Gate() {
    if (fd_ >= 0) sys::RobustClose(fd_);  // closing drops the lock
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  bool held() const { return fd_ >= 0; }
  DWORD error() const { return error_; }

 private:
  int fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
};

class NamedMutex : public KernelObject {
 public:
  NamedMutex(std::string folder, std::string path, int fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}
  ~NamedMutex() override {
    // The last holder removes the file, so the folder does not fill with names of the past.
    Gate gate(folder_);
    if (gate.held() && sys::calls.flock(fd_, LOCK_EX | LOCK_NB) == 0)
      sys::calls.unlink(path_.c_str());
    sys::RobustClose(fd_);
  }
  DWORD Wait(DWORD) override { return Fail(ERROR_NOT_SUPPORTED, WAIT_FAILED); }

 private:
  std::string folder_;
  std::string path_;
  int fd_;
};

struct LockFile {
  std::string folder;
  std::string path;
};

std::optional<LockFile> LockFileOf(const char* name) {
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER, std::nullopt);
  bool exact = true;
  std::string osName = cp932::Utf8FromAnsi(name, &exact);
  if (!exact || !IsValidObjectName(osName.c_str()))
    return Fail(ERROR_INVALID_PARAMETER, std::nullopt);
  std::optional<std::string> folder = RuntimeDirectory();
  if (!folder) return std::nullopt;
  return LockFile{*folder, *folder + "/" + osName + ".lock"};
}

enum class Mode { kCreate, kOpenExisting };

HANDLE Acquire(const char* name, Mode mode) {
  std::optional<LockFile> file = LockFileOf(name);
  if (!file) return nullptr;
  Gate gate(file->folder);
  if (!gate.held()) return Fail(gate.error(), nullptr);
  int flags = mode == Mode::kCreate ? O_RDWR | O_CREAT : O_RDWR;
  int fd = sys::RobustOpen(file->path.c_str(), flags, 0600);
  if (fd < 0) {
    DWORD error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrnoForPath(errno, file->path);
    return Fail(error, nullptr);
  }
  bool existed;
  if (sys::calls.flock(fd, LOCK_EX | LOCK_NB) == 0) {
    existed = false;
    if (mode == Mode::kOpenExisting) {
      // Nobody holds it: the file is what a crashed holder left.
      sys::calls.unlink(file->path.c_str());
      sys::RobustClose(fd);
      return Fail(ERROR_FILE_NOT_FOUND, nullptr);
    }
  } else if (errno == EWOULDBLOCK) {
    existed = true;
  } else {
    DWORD error = ErrorFromErrno(errno);
    sys::RobustClose(fd);
    return Fail(error, nullptr);
  }
  // From LOCK_EX, or beside other holders' LOCK_SH. No one of ours holds LOCK_EX outside the
  // gate, so this does not wait; a foreign LOCK_EX is refused rather than waited for.
  if (sys::calls.flock(fd, LOCK_SH | LOCK_NB) != 0) {
    DWORD error = errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno);
    sys::RobustClose(fd);
    return Fail(error, nullptr);
  }
  HANDLE handle = RegisterHandle(std::make_shared<NamedMutex>(file->folder, file->path, fd));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace
}  // namespace win32

HANDLE CreateMutex(const SECURITY_ATTRIBUTES*, BOOL, const char* name) {
  return win32::Acquire(name, win32::Mode::kCreate);
}

HANDLE OpenMutex(DWORD, BOOL, const char* name) {
  return win32::Acquire(name, win32::Mode::kOpenExisting);
}

BOOL ReleaseMutex(HANDLE mutex) {
  return win32::LookupHandleAs<win32::NamedMutex>(mutex) ? TRUE : FALSE;
}
