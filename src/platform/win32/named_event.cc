// Events in this process (condition variable) and between processes (named semaphores).
#include "platform/win32/named_event.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win32/kernel_object.h"
#include "platform/win32/runtime_dir.h"
#include "platform/win32/sys.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// The common face of both event kinds. SetEvent and ResetEvent reach either through
// LookupHandleAs, so a handle of another kind, such as a mutex, fails the cast and gives
// ERROR_INVALID_HANDLE.
class EventBase : public KernelObject {
 public:
  virtual BOOL Set() = 0;
  virtual BOOL Reset() = 0;
};

// An event for the threads of this process. mutex_ guards signalled_, and changed_ wakes the
// waiters to test it again.
class LocalEvent : public EventBase {
 public:
  LocalEvent(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested before sleeping and after every wake-up, so an event set earlier returns at once and
    // a spurious wake-up does not count as a signal.
    auto set = [this] { return signalled_; };
    if (milliseconds == INFINITE) {
      changed_.wait(lock, set);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), set)) {
      return WAIT_TIMEOUT;
    }
    // Still under the lock that saw the signal, so one Set lets exactly one waiter of an
    // auto-reset event through.
    if (!manualReset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }
  BOOL Set() override {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    if (manualReset_) {
      changed_.notify_all();
    } else {
      changed_.notify_one();
    }
    return TRUE;
  }
  BOOL Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
    return TRUE;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manualReset_;
  bool signalled_;
};

// One process's handle on a named semaphore. It owns sem_, and with maker_ also the semaphore's
// name.
class SharedEvent : public EventBase {
 public:
  SharedEvent(sem_t* sem, std::string name, bool maker, bool manualReset)
      : sem_(sem), name_(std::move(name)), maker_(maker), manualReset_(manualReset) {}
  ~SharedEvent() override {
    sys::calls.sem_close(sem_);
    if (maker_) sys::calls.sem_unlink(name_.c_str());
  }
  DWORD Wait(DWORD milliseconds) override {
    int rc;
    if (milliseconds == INFINITE) {
      do {
        rc = sys::calls.sem_wait(sem_);
      } while (rc != 0 && errno == EINTR);
    } else {
      // The deadline is absolute, so a wait restarted after EINTR does not begin its time anew.
      // Example: 2500 ms from 10 s and 700000000 ns gives 12 s and 1200000000 ns, carried over to
      // 13 s and 200000000 ns. The remainder adds at most 999000000 ns, so one carry is enough.
      struct timespec deadline;
      sys::calls.clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += milliseconds / 1000;
      deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
      if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
      }
      do {
        rc = sys::calls.sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0 && errno == ETIMEDOUT) return WAIT_TIMEOUT;
    }
    if (rc != 0) return Fail(ErrorFromErrno(errno), WAIT_FAILED);
    // The wait took one from the count. A manual-reset event must stay signalled for the next
    // waiter, so it goes back; an auto-reset event stays reset.
    if (manualReset_) sys::calls.sem_post(sem_);
    return WAIT_OBJECT_0;
  }
  BOOL Set() override {
    // The count is read first so that repeated calls do not add up: after two Sets with no wait
    // between them it is 1, and one wait uses it up.
    int value = 0;
    if (sys::calls.sem_getvalue(sem_, &value) != 0) return Fail(ErrorFromErrno(errno), FALSE);
    if (value == 0 && sys::calls.sem_post(sem_) != 0) return Fail(ErrorFromErrno(errno), FALSE);
    return TRUE;
  }
  BOOL Reset() override {
    // Takes without blocking until nothing is left to take, whatever the count was.
    while (sys::calls.sem_trywait(sem_) == 0) {
    }
    return TRUE;
  }

 private:
  sem_t* sem_;
  std::string name_;
  bool maker_;
  bool manualReset_;
};

// "/vondrel-<16 hex digits>-<name>"; the hash is FNV-1a of the runtime folder's path.
std::optional<std::string> SemaphoreName(const char* name) {
  bool exact = true;
  std::string osName = cp932::Utf8FromAnsi(name, &exact);
  if (!exact || !IsValidObjectName(osName.c_str())) {
    return Fail(ERROR_INVALID_PARAMETER, std::nullopt);
  }
  std::optional<std::string> folder = RuntimeDirectory();
  if (!folder) return std::nullopt;
  std::uint64_t hash = 14695981039346656037ull;
  // The bytes are taken as unsigned: a sign-extended UTF-8 byte would change the upper bits of the
  // hash, and every program must reach the same name.
  for (unsigned char c : *folder) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // The text takes 9 + 16 + 1 = 26 characters and the closing zero, so it fits in 32.
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "/vondrel-%016llx-", static_cast<unsigned long long>(hash));
  return prefix + osName;
}

// Runs Set or Reset on the event of a handle. The local shared_ptr keeps the object alive through
// the call even when another thread closes the handle.
BOOL WithEvent(HANDLE handle, BOOL (EventBase::*action)()) {
  auto event = LookupHandleAs<EventBase>(handle);
  return event ? ((*event).*action)() : FALSE;
}

}  // namespace
}  // namespace win32

HANDLE CreateEvent(const SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState,
                   const char* name) {
  if (name == nullptr) {
    return win32::RegisterHandle(std::make_shared<win32::LocalEvent>(manualReset, initialState));
  }
  std::optional<std::string> semName = win32::SemaphoreName(name);
  if (!semName) return nullptr;
  bool made = true;
  // O_EXCL tells the maker from a later opener: success means that the name was new, EEXIST that
  // the existing semaphore is to be opened instead.
  sem_t* sem = win32::sys::calls.sem_open(semName->c_str(), O_CREAT | O_EXCL, 0600,
                                          initialState ? 1 : 0);
  if (sem == SEM_FAILED && errno == EEXIST) {
    made = false;
    sem = win32::sys::calls.sem_open(semName->c_str(), 0, 0, 0);
  }
  if (sem == SEM_FAILED) return win32::Fail(win32::ErrorFromErrno(errno), nullptr);
  HANDLE handle = win32::RegisterHandle(
      std::make_shared<win32::SharedEvent>(sem, *semName, made, made && manualReset));
  // Set last, after the calls that may change the last error; callers read it to learn whether the
  // event was new.
  SetLastError(made ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE OpenEvent(DWORD, BOOL, const char* name) {
  if (name == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER, nullptr);
  std::optional<std::string> semName = win32::SemaphoreName(name);
  if (!semName) return nullptr;
  sem_t* sem = win32::sys::calls.sem_open(semName->c_str(), 0, 0, 0);
  if (sem == SEM_FAILED) return win32::Fail(win32::ErrorFromErrno(errno), nullptr);
  return win32::RegisterHandle(std::make_shared<win32::SharedEvent>(sem, *semName, false, false));
}

BOOL SetEvent(HANDLE event) { return win32::WithEvent(event, &win32::EventBase::Set); }

BOOL ResetEvent(HANDLE event) { return win32::WithEvent(event, &win32::EventBase::Reset); }
