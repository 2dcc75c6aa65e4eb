// Process handles over our children (the orphan reaper reaps them, or, while it does not run, a
// waiter thread each) and over other processes (a pidfd), the checks and conversions of
// CreateProcess, and the console control signals.
#include "platform/win32/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "platform/win32/account_token.h"
#include "platform/win32/environment_block.h"
#include "platform/win32/file_object.h"
#include "platform/win32/os_info.h"
#include "platform/win32/os_path.h"
#include "platform/win32/process_spawn.h"
#include "platform/win32/sys.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/thread.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// One child of ours, shared by its handles and by the thread that waits for it.
struct ChildState {
  explicit ChildState(pid_t pid) : pid(pid) {}
  ~ChildState();

  const pid_t pid;
  std::mutex mutex;
  std::condition_variable changed;
  // Set once the child is reaped. Until then its id and its group's id are still ours, so
  // signals sent under the mutex can never reach a process that got the number later.
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;  // TerminateProcess sent SIGKILL with terminateCode
  DWORD terminateCode = 0;
  // Reaped by the orphan reaper, which sees every child end; false: by a waiter thread of its own.
  bool reapedByReaper = false;
};

// The child has ended (rc 0, `info` from a waitid with WNOWAIT) or was reaped by somebody else
// (rc not 0): its exit code is kept, the zombie goes, and its waiters wake. Under the child's
// mutex, so that no signal of ours meets a number that is no longer its own; the waiters are
// woken once it is free, so that none wakes only to wait for it. The caller holds the state.
void RecordEnd(ChildState& child, int rc, const siginfo_t& info) {
  std::unique_lock<std::mutex> lock(child.mutex);
  if (rc == 0) {
    if (info.si_code == CLD_EXITED) {
      child.exitCode = static_cast<DWORD>(info.si_status);
    } else if (child.terminated && info.si_status == SIGKILL) {
      child.exitCode = child.terminateCode;
    } else {
      child.exitCode = 128 + static_cast<DWORD>(info.si_status);
    }
    while (sys::calls.waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else {
    child.exitCode = static_cast<DWORD>(-1);  // somebody else reaped it: the code is lost
  }
  child.ended = true;
  lock.unlock();
  child.changed.notify_all();
}

// Children by id, so that OpenProcess finds the state of one of ours.
struct ChildTable {
  std::mutex mutex;
  std::unordered_map<pid_t, std::weak_ptr<ChildState>> children;
};

// Never destroyed: waiter threads may still end while the process exits.
ChildTable& Children() {
  static ChildTable* table = new ChildTable;
  return *table;
}

ChildState::~ChildState() {
  ChildTable& table = Children();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.children.find(pid);
  // The number may belong to a newer child by now; only this one's own entry goes.
  if (it != table.children.end() && it->second.expired()) table.children.erase(it);
}

std::shared_ptr<ChildState> FindChild(pid_t pid) {
  ChildTable& table = Children();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.children.find(pid);
  return it == table.children.end() ? nullptr : it->second.lock();
}

// Held shared by every start from its fork until the child is in the table (or reaped again),
// and exclusive by the orphan reaper while it tells an orphan from a child of ours: a child that
// ends at once is never taken for an orphan.
std::shared_mutex& SpawnGate() {
  static std::shared_mutex* gate = new std::shared_mutex;
  return *gate;
}

// The orphan reaper's state: whether it runs, and a count of the children started, which wakes
// it when it had nothing to wait for.
struct OrphanReaper {
  std::mutex mutex;
  std::condition_variable started;
  std::uint64_t children = 0;
  bool running = false;
};

OrphanReaper& Reaper() {
  static OrphanReaper* reaper = new OrphanReaper;
  return *reaper;
}

void NoteChildStarted() {
  OrphanReaper& reaper = Reaper();
  std::lock_guard<std::mutex> lock(reaper.mutex);
  ++reaper.children;
  reaper.started.notify_all();
}

// Waits for any child to end without reaping it; an orphan is reaped here, and so is a child of
// ours started while this loop ran; one with a waiter thread is left to it, which takes it at once.
void* ReapOrphansLoop(void*) {
  OrphanReaper& reaper = Reaper();
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(reaper.mutex);
      seen = reaper.children;
    }
    siginfo_t info = {};
    if (sys::calls.waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      // No child at all: wait for the next start.
      std::unique_lock<std::mutex> lock(reaper.mutex);
      reaper.started.wait_for(lock, std::chrono::seconds(1),
                              [&] { return reaper.children != seen; });
      continue;
    }
    const pid_t pid = info.si_pid;
    if (pid <= 0) continue;
    // A child of ours is in the table long before it ends, as a rule: only an id not found
    // there waits for the starts in progress, whose children may not be in it yet.
    std::shared_ptr<ChildState> child = FindChild(pid);
    if (!child) {
      std::unique_lock<std::shared_mutex> gate(SpawnGate());
      child = FindChild(pid);
      if (!child) {
        while (sys::calls.waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
        }
        continue;
      }
    }
    if (child->reapedByReaper) {
      RecordEnd(*child, 0, info);
      continue;
    }
    std::unique_lock<std::mutex> lock(child->mutex);
    child->changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return child->ended; });
  }
  return nullptr;
}

// Whether the orphan reaper runs, and so reaps the children started from now on.
bool ReaperRuns() {
  OrphanReaper& reaper = Reaper();
  std::lock_guard<std::mutex> lock(reaper.mutex);
  return reaper.running;
}

// Whether a pidfd's process has ended, waiting up to `milliseconds` (INFINITE: no limit).
bool PidfdEnded(int pidfd, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int timeout = -1;
    if (milliseconds != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      timeout =
          left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    struct pollfd entry = {pidfd, POLLIN, 0};
    int rc = sys::calls.poll(&entry, 1, timeout);
    if (rc > 0) return true;
    if (rc == 0 && timeout != -1 && Clock::now() >= deadline) return false;
    if (rc < 0 && errno != EINTR) return true;  // a pidfd that cannot be polled names nothing
  }
}

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<ChildState> child)
      : pid(child->pid), child(std::move(child)) {}
  ProcessObject(pid_t pid, int pidfd) : pid(pid), pidfd(pidfd) {}
  ~ProcessObject() override {
    if (pidfd >= 0) sys::calls.close(pidfd);
  }

  DWORD Wait(DWORD milliseconds) override {
    if (!child) return PidfdEnded(pidfd, milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    std::unique_lock<std::mutex> lock(child->mutex);
    auto ended = [this] { return child->ended; };
    if (milliseconds == INFINITE) {
      child->changed.wait(lock, ended);
    } else if (!child->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended)) {
      return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
  }

  const pid_t pid;
  const std::shared_ptr<ChildState> child;  // one of ours, or null
  const int pidfd = -1;                     // another process
};

// Reaps one child. waitid with WNOWAIT sees the end without reaping, so the id stays ours
// until `ended` is set under the mutex; then waitpid takes the zombie away.
void* WaitForChild(void* arg) {
  std::unique_ptr<std::shared_ptr<ChildState>> hold(static_cast<std::shared_ptr<ChildState>*>(arg));
  ChildState& child = **hold;
  siginfo_t info = {};
  int rc;
  do {
    rc = sys::calls.waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  RecordEnd(child, rc, info);
  return nullptr;
}

bool StartWaiter(const std::shared_ptr<ChildState>& child) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, ThreadStackSize(0));
  auto* arg = new std::shared_ptr<ChildState>(child);
  pthread_t thread;
  int rc = sys::calls.pthread_create(&thread, &attr, WaitForChild, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) delete arg;
  return rc == 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return sys::calls.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         sys::calls.access(path.c_str(), X_OK) == 0;
}

// The program's file: a path made absolute, or a bare name found in an absolute PATH folder.
std::optional<std::string> FindProgram(const std::string& name, const EnvironmentBlock* ours) {
  if (name.empty()) return Fail(ERROR_FILE_NOT_FOUND, std::nullopt);
  if (name.find('/') != std::string::npos) {
    std::string path = name[0] == '/' ? name : CurrentDirectory() + "/" + name;
    struct stat st;
    if (sys::calls.stat(path.c_str(), &st) != 0) {
      return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
    }
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, std::nullopt);
    return path;
  }
  std::string search = (ours != nullptr ? ours->Get("PATH") : EnvironmentValue("PATH"))
                           .value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries would name the current folder: never searched.
    if (folder.empty() || folder[0] != '/') continue;
    std::string path = folder + "/" + name;
    if (IsExecutableFile(path)) return path;
  }
  return Fail(ERROR_FILE_NOT_FOUND, std::nullopt);
}

// Arguments go over in UTF-8 where they are valid ANSI text, else as the bytes they are.
std::string OsArgument(const char* arg) {
  if (!cp932::AnsiIsCp932()) return arg;
  bool exact = false;
  std::string converted = cp932::Utf8FromAnsi(arg, &exact);
  return exact ? converted : std::string(arg);
}

// The descriptors that become the child's 0-2, kept open until the child has them.
class StdDescriptors {
 public:
  ~StdDescriptors() {
    if (devNull_ >= 0) sys::RobustClose(devNull_);
  }

  bool Prepare(const STARTUPINFO* startup) {
    bool given = startup != nullptr && (startup->dwFlags & STARTF_USESTDHANDLES) != 0;
    const HANDLE handles[3] = {given ? startup->hStdInput : nullptr,
                               given ? startup->hStdOutput : nullptr,
                               given ? startup->hStdError : nullptr};
    for (int i = 0; i < 3; ++i) {
      if (!given) {
        // Our own output, as a console child shares it; no input (the group is not in the
        // terminal's foreground, and a read there would stop the child).
        fds[i] = (i > 0 && sys::calls.getfd(i) >= 0) ? i : DevNull();
      } else if (handles[i] == nullptr || handles[i] == INVALID_HANDLE_VALUE) {
        fds[i] = DevNull();
      } else {
        std::shared_ptr<FileObject> file = LookupFile(handles[i]);
        if (!file) return Fail(ERROR_INVALID_HANDLE, false);
        {
          // The child reads and writes from where the handle stands, with the file's status
          // flags as a program expects them (CreateFile leaves O_NONBLOCK on).
          std::lock_guard<std::mutex> lock(file->mutex);
          sys::calls.lseek(file->fd, static_cast<off_t>(file->position), SEEK_SET);
          if (sys::calls.set_blocking(file->fd, file->append) != 0) return Fail(ErrorFromErrno(errno), false);
        }
        fds[i] = file->fd;
        files_.push_back(std::move(file));
      }
      if (fds[i] < 0) return Fail(ErrorFromErrno(errno), false);
    }
    return true;
  }

  int fds[3] = {-1, -1, -1};

 private:
  int DevNull() {
    if (devNull_ < 0) devNull_ = sys::RobustOpen("/dev/null", O_RDWR, 0);
    return devNull_;
  }
  int devNull_ = -1;
  std::vector<std::shared_ptr<FileObject>> files_;
};

DWORD ErrorOfSpawn(const SpawnResult& result, const std::string& path) {
  switch (result.failedStep) {
    case SpawnStep::kAccount: return ERROR_ACCESS_DENIED;
    case SpawnStep::kFolder: return ERROR_DIRECTORY;
    case SpawnStep::kExec:
      if (result.error == ENOEXEC) return ERROR_BAD_EXE_FORMAT;
      return ErrorFromErrnoForPath(result.error, path);
    default: return ErrorFromErrno(result.error);
  }
}

BOOL StartProcess(HANDLE token, const char* applicationName, const char* const* argv,
                  DWORD creationFlags, const void* environment, const char* currentDirectory,
                  const STARTUPINFO* startupInfo, PROCESS_INFORMATION* info) {
  if (argv == nullptr || argv[0] == nullptr || info == nullptr ||
      (creationFlags & CREATE_SUSPENDED) != 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  SpawnPlan plan;
  if (token != nullptr) {
    std::shared_ptr<const Account> account = LookupAccountToken(token);
    if (!account) return FALSE;
    if (sys::calls.geteuid() != 0) return Fail(ERROR_ACCESS_DENIED, FALSE);
    plan.switchAccount = true;
    plan.uid = account->uid;
    plan.gid = account->gid;
    plan.groups.assign(account->groups.begin(), account->groups.end());
  }

  // Our own environment is the child's only when the caller gives none; otherwise only its PATH
  // is read, for a bare program name.
  std::optional<EnvironmentBlock> ours;
  if (environment == nullptr) ours = EnvironmentBlock::FromProcess();
  std::optional<std::string> name =
      OsPathFromAnsi(applicationName != nullptr ? applicationName : argv[0]);
  if (!name) return FALSE;
  std::optional<std::string> path = FindProgram(*name, ours ? &*ours : nullptr);
  if (!path) return FALSE;
  plan.path = *path;

  if (currentDirectory != nullptr) {
    std::optional<std::string> folder = OsPathFromAnsi(currentDirectory);
    struct stat st;
    if (!folder || sys::calls.stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Fail(ERROR_DIRECTORY, FALSE);
    }
    plan.folder = *folder;
  }

  std::vector<std::string> args;
  for (const char* const* arg = argv; *arg != nullptr; ++arg) args.push_back(OsArgument(*arg));
  plan.argv = CStringArray(args);

  plan.envp = environment != nullptr
                  ? CStringArray::FromWin32Block(static_cast<const char*>(environment))
                  : ours->ToEnvp();

  StdDescriptors stdio;
  if (!stdio.Prepare(startupInfo)) return FALSE;
  std::copy(std::begin(stdio.fds), std::end(stdio.fds), plan.stdFds);

  std::shared_lock<std::shared_mutex> gate(SpawnGate());
  SpawnResult spawned = Spawn(plan);
  if (spawned.pid < 0) return Fail(ErrorOfSpawn(spawned, plan.path), FALSE);

  auto child = std::make_shared<ChildState>(spawned.pid);
  // The reaper cannot tell the child's end before the gate opens, by which time the child is in
  // the table: a thread of its own would only wait beside it.
  child->reapedByReaper = ReaperRuns();
  {
    ChildTable& table = Children();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.children[spawned.pid] = child;
  }
  if (!child->reapedByReaper && !StartWaiter(child)) {
    // Nobody would reap it: it goes now.
    sys::calls.kill(-spawned.pid, SIGKILL);
    while (sys::calls.waitpid(spawned.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  }
  gate.unlock();
  NoteChildStarted();
  info->hProcess = RegisterHandle(std::make_shared<ProcessObject>(child));
  info->hThread = RegisterHandle(std::make_shared<ProcessObject>(child));
  info->dwProcessId = static_cast<DWORD>(spawned.pid);
  info->dwThreadId = static_cast<DWORD>(spawned.pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace
}  // namespace win32

using win32::ProcessObject;

BOOL CreateProcess(const char* applicationName, const char* const* argv, const SECURITY_ATTRIBUTES*,
                   const SECURITY_ATTRIBUTES*, BOOL, DWORD creationFlags, const void* environment,
                   const char* currentDirectory, const STARTUPINFO* startupInfo,
                   PROCESS_INFORMATION* processInformation) {
  return win32::StartProcess(nullptr, applicationName, argv, creationFlags, environment,
                             currentDirectory, startupInfo, processInformation);
}

BOOL CreateProcessAsUser(HANDLE token, const char* applicationName, const char* const* argv,
                         const SECURITY_ATTRIBUTES*, const SECURITY_ATTRIBUTES*, BOOL,
                         DWORD creationFlags, const void* environment, const char* currentDirectory,
                         const STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation) {
  return win32::StartProcess(token, applicationName, argv, creationFlags, environment,
                             currentDirectory, startupInfo, processInformation);
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD* exitCode) {
  auto process = win32::LookupHandleAs<ProcessObject>(handle);
  if (!process) return FALSE;
  if (exitCode == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!process->child) {
    if (win32::PidfdEnded(process->pidfd, 0)) return win32::Fail(ERROR_NOT_SUPPORTED, FALSE);
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(process->child->mutex);
  *exitCode = process->child->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
  auto process = win32::LookupHandleAs<ProcessObject>(handle);
  if (!process) return FALSE;
  if (process->child) {
    win32::ChildState& child = *process->child;
    std::lock_guard<std::mutex> lock(child.mutex);
    if (child.ended) return win32::Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!child.terminated) {
      child.terminated = true;
      child.terminateCode = exitCode;
    }
    win32::sys::calls.kill(-child.pid, SIGKILL);
    return TRUE;
  }
  // Another process: through its pidfd (which cannot name a newer process of the same
  // number); the whole group when it leads one that is not ours.
  if (win32::PidfdEnded(process->pidfd, 0)) return win32::Fail(ERROR_ACCESS_DENIED, FALSE);
  int rc;
  const win32::sys::Table& sys = win32::sys::calls;
  if (sys.getpgid(process->pid) == process->pid && process->pid != sys.getpgrp()) {
    rc = sys.kill(-process->pid, SIGKILL);
  } else {
    rc = sys.pidfd_send_signal(process->pidfd, SIGKILL);
  }
  if (rc != 0)
    return win32::Fail(errno == ESRCH ? ERROR_ACCESS_DENIED : win32::ErrorFromErrno(errno), FALSE);
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  if (processId == 0 || processId > static_cast<DWORD>(INT_MAX)) {
    return win32::Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  pid_t pid = static_cast<pid_t>(processId);
  if (std::shared_ptr<win32::ChildState> child = win32::FindChild(pid)) {
    {
      // An ended child of ours is gone, and its number is not looked for among the others:
      // it may be free for a newer process already.
      std::lock_guard<std::mutex> lock(child->mutex);
      if (child->ended) return win32::Fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    return win32::RegisterHandle(std::make_shared<ProcessObject>(std::move(child)));
  }
  int pidfd = win32::sys::calls.pidfd_open(pid);
  if (pidfd < 0) {
    return win32::Fail(errno == ESRCH ? ERROR_INVALID_PARAMETER : win32::ErrorFromErrno(errno),
                       nullptr);
  }
  if (pidfd <= 2) {
    int moved = win32::sys::calls.dupfd_cloexec(pidfd, 3);
    win32::sys::RobustClose(pidfd);
    if (moved < 0) return win32::Fail(win32::ErrorFromErrno(errno), nullptr);
    pidfd = moved;
  }
  if (win32::sys::calls.kill(pid, 0) != 0 && errno == EPERM) {
    win32::sys::RobustClose(pidfd);
    return win32::Fail(ERROR_ACCESS_DENIED, nullptr);
  }
  return win32::RegisterHandle(std::make_shared<ProcessObject>(pid, pidfd));
}

DWORD GetProcessId(HANDLE handle) {
  auto process = win32::LookupHandleAs<ProcessObject>(handle);
  return process ? static_cast<DWORD>(process->pid) : 0;
}

namespace win32 {
namespace {

// A signal to every process of a group: never to group 0 or our own. A child of ours is not
// reaped while its mutex is held, so the number is still its group's. After the reap the group
// may live on in what the child started, and is signalled by its number like any other group.
BOOL SignalGroup(DWORD processGroupId, int number) {
  if (processGroupId == 0 || processGroupId > static_cast<DWORD>(INT_MAX) ||
      static_cast<pid_t>(processGroupId) == sys::calls.getpgrp()) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  pid_t group = static_cast<pid_t>(processGroupId);
  std::shared_ptr<ChildState> child = FindChild(group);
  std::unique_lock<std::mutex> holdReap;
  if (child) holdReap = std::unique_lock<std::mutex>(child->mutex);
  if (number == SIGKILL && child && !child->ended && !child->terminated) {
    child->terminated = true;
    child->terminateCode = static_cast<DWORD>(-1);
  }
  if (sys::calls.kill(-group, number) != 0) {
    return Fail(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER, FALSE);
  }
  return TRUE;
}

}  // namespace
}  // namespace win32

BOOL GenerateConsoleCtrlEvent(DWORD ctrlEvent, DWORD processGroupId) {
  int number = ctrlEvent == CTRL_C_EVENT ? SIGINT : ctrlEvent == CTRL_BREAK_EVENT ? SIGTERM : 0;
  if (number == 0) return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  return win32::SignalGroup(processGroupId, number);
}

BOOL win32::TerminateProcessGroup(DWORD processGroupId) {
  return SignalGroup(processGroupId, SIGKILL);
}

bool win32::ReapOrphans() {
  OrphanReaper& reaper = Reaper();
  std::lock_guard<std::mutex> lock(reaper.mutex);
  if (reaper.running) return true;
  if (sys::calls.set_child_subreaper() != 0) return Fail(ErrorFromErrno(errno), false);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, ThreadStackSize(0));
  pthread_t thread;
  int rc = sys::calls.pthread_create(&thread, &attr, ReapOrphansLoop, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Fail(ErrorFromErrno(rc), false);
  reaper.running = true;
  return true;
}

DWORD WaitForInputIdle(HANDLE handle, DWORD) {
  if (!win32::LookupHandleAs<ProcessObject>(handle)) return WAIT_FAILED;
  return 0;
}

void GetStartupInfo(STARTUPINFO* startupInfo) {
  if (startupInfo == nullptr) return;
  static const std::string* desktop = [] {
    win32::EnvironmentBlock ours = win32::EnvironmentBlock::FromProcess();
    std::string display = ours.Get("DISPLAY").value_or("");
    if (display.empty()) display = ours.Get("WAYLAND_DISPLAY").value_or("");
    return new std::string(display);
  }();
  std::memset(startupInfo, 0, sizeof *startupInfo);
  startupInfo->cb = sizeof *startupInfo;
  startupInfo->lpDesktop = const_cast<char*>(desktop->c_str());
}
