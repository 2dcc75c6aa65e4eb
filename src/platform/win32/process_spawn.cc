// clone(CLONE_VM | CLONE_VFORK) + execve. The child runs in our address space on a stack of its
// own while the calling thread waits, so nothing is copied however large the server has grown.
// Between clone and execve the child holds only what the parent prepared and makes only raw
// system calls: no allocation, no lock, no stdio, no libc wrapper that a sanitizer or glibc
// itself would route through state it shares with the parent's threads. The file is built
// without sanitizers (CMakeLists.txt) for the same reason.
#include "platform/win32/process_spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

// glibc's own name of clone(): ThreadSanitizer interposes `clone` with the bookkeeping of a
// fork, which a child that shares our memory and never returns leaves half done.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace win32 {
namespace {

// The kernel's sched_attr record (not glibc's, which older headers lack).
struct KernelSchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;  // for SCHED_OTHER and SCHED_BATCH on newer kernels: the time slice
  std::uint64_t deadline;
  std::uint64_t period;
  std::uint32_t utilMin;
  std::uint32_t utilMax;
};

// What the child reads and, on a failure, writes back. It lives in the parent's frame, which
// the child shares; the parent reads it only once the child has exec'd or exited.
struct ChildArgs {
  const SpawnPlan* plan;
  volatile int failedStep;
  volatile int error;
  const KernelSchedAttr* programAttr;  // set just before execve, when not null
};

// The kernel's own sigaction record (not glibc's): handler, flags, restorer, mask.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

long Raw(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  return syscall(number, a, b, c, d);
}

[[noreturn]] void ReportAndExit(ChildArgs* args, SpawnStep step) {
  args->error = errno;
  args->failedStep = static_cast<int>(step);
  for (;;) Raw(SYS_exit_group, 127);
}

// Closes every descriptor from `first` on.
void CloseFrom(unsigned first) {
  if (Raw(SYS_close_range, first, ~0u, 0) == 0) return;
  // Kernels before 5.9: one by one, up to the descriptor limit (at most 65536).
  struct rlimit limit = {};
  unsigned last = 65536;
  if (Raw(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit)) == 0 &&
      limit.rlim_cur < last) {
    last = static_cast<unsigned>(limit.rlim_cur);
  }
  for (unsigned fd = first; fd < last; ++fd) Raw(SYS_close, fd);
}

int RunChild(void* arg) {
  auto* args = static_cast<ChildArgs*>(arg);
  const SpawnPlan& plan = *args->plan;
  // Default actions first, then an empty mask: a signal pending from the parent's mask then does
  // what it would do to the program, never run one of the parent's handlers. The handler table
  // is the child's own copy (no CLONE_SIGHAND).
  KernelSigaction byDefault = {};
  byDefault.handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) {
      Raw(SYS_rt_sigaction, number, reinterpret_cast<long>(&byDefault), 0, sizeof byDefault.mask);
    }
  }
  std::uint64_t none = 0;
  Raw(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);

  Raw(SYS_setpgid, 0, 0);

  for (int target = 0; target < 3; ++target) {
    int source = plan.stdFds[target];
    if (source == target) {
      if (Raw(SYS_fcntl, target, F_SETFD, 0) != 0) ReportAndExit(args, SpawnStep::kStdio);
    } else if (Raw(SYS_dup3, source, target, 0) != target) {
      ReportAndExit(args, SpawnStep::kStdio);
    }
  }

  if (plan.switchAccount) {
    // The raw calls: glibc's wrappers would try to reach the parent's other threads.
    if (Raw(SYS_setgroups, static_cast<long>(plan.groups.size()),
            reinterpret_cast<long>(plan.groups.data())) != 0 ||
        Raw(SYS_setresgid, plan.gid, plan.gid, plan.gid) != 0 ||
        Raw(SYS_setresuid, plan.uid, plan.uid, plan.uid) != 0) {
      ReportAndExit(args, SpawnStep::kAccount);
    }
  }

  if (!plan.folder.empty() && Raw(SYS_chdir, reinterpret_cast<long>(plan.folder.c_str())) != 0)
    ReportAndExit(args, SpawnStep::kFolder);

  CloseFrom(3);
  if (args->programAttr != nullptr) {
    Raw(SYS_sched_setattr, 0, reinterpret_cast<long>(args->programAttr), 0);
  }
  Raw(SYS_execve, reinterpret_cast<long>(plan.path.c_str()),
      reinterpret_cast<long>(plan.argv.data()), reinterpret_cast<long>(plan.envp.data()));
  ReportAndExit(args, SpawnStep::kExec);
}

// The child's stack: its frames are small (the calls above and nothing deeper).
constexpr std::size_t kChildStackBytes = 64 * 1024;

// Stacks of children that have exec'd or ended, kept for the next starts: a mapping made and
// removed for every start costs two calls, and the removal a TLB flush on every CPU that runs one
// of our threads. There are never more than starts ever ran at once.
class ChildStacks {
 public:
  void* Take() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!free_.empty()) {
        void* stack = free_.back();
        free_.pop_back();
        return stack;
      }
    }
    void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    return stack == MAP_FAILED ? nullptr : stack;
  }
  // Only once its child no longer runs on it.
  void Give(void* stack) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(stack);
  }

 private:
  std::mutex lock_;
  std::vector<void*> free_;
};

// Made before any code runs and never destroyed (threads may start children late). A constant
// initialisation needs no guard, whose check this file, built without the sanitizers, would hide
// from the thread sanitizer.
union ChildStacksHolder {
  constexpr ChildStacksHolder() : stacks() {}
  ~ChildStacksHolder() {}
  ChildStacks stacks;
};
constinit ChildStacksHolder childStacks;

ChildStacks& Stacks() { return childStacks.stacks; }

// The calling thread waits from the clone until the child has exec'd, and the orphan reaper
// cannot tell the end of a child that is not in the table yet from an orphan's meanwhile. A new
// task is placed by the time slice it inherits: with the thread's ordinary slice the child waits
// behind every runnable thread of a busy machine before it can run its few calls, with a short
// one it runs soon. The thread has the short slice only around the clone; the program gets the
// thread's own attributes back before execve. Kernels that know no slice of their own for these
// policies ignore it.
class ShortSliceForChild {
 public:
  ShortSliceForChild() {
    own_.size = sizeof own_;
    if (Raw(SYS_sched_getattr, 0, reinterpret_cast<long>(&own_), sizeof own_, 0) != 0) return;
    // The kernel has written the record's size it knows, which its setattr reads again.
    if (own_.policy != SCHED_OTHER && own_.policy != SCHED_BATCH) return;
    KernelSchedAttr shorter = own_;
    shorter.runtime = kShortSliceNs;
    shortened_ = Raw(SYS_sched_setattr, 0, reinterpret_cast<long>(&shorter), 0) == 0;
  }
  ~ShortSliceForChild() {
    if (shortened_) Raw(SYS_sched_setattr, 0, reinterpret_cast<long>(&own_), 0);
  }
  ShortSliceForChild(const ShortSliceForChild&) = delete;
  ShortSliceForChild& operator=(const ShortSliceForChild&) = delete;

  // What the program is to run with; null when the thread's own attributes were never changed.
  const KernelSchedAttr* ProgramAttr() const { return shortened_ ? &own_ : nullptr; }

 private:
  static constexpr std::uint64_t kShortSliceNs = 100'000;  // the kernel's least
  KernelSchedAttr own_ = {};
  bool shortened_ = false;
};

}  // namespace

SpawnResult Spawn(const SpawnPlan& plan) {
  SpawnResult result;
  ChildArgs args{&plan, static_cast<int>(SpawnStep::kNone), 0, nullptr};
  void* stack = Stacks().Take();
  if (stack == nullptr) {
    result.failedStep = SpawnStep::kPrepare;
    result.error = errno;
    return result;
  }

  // All signals blocked across the start, so that none reaches one of our handlers in the child
  // before it has set them back to their defaults.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pid_t pid = -1;
  int cloneError = 0;
  {
    const ShortSliceForChild slice;
    args.programAttr = slice.ProgramAttr();
    // The stack grows down: the child starts at the top of its mapping. With CLONE_VFORK this
    // thread goes on only once the child has called execve or exited.
    pid = __clone(RunChild, static_cast<char*>(stack) + kChildStackBytes,
                  CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
    cloneError = errno;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  // With CLONE_VFORK the child has exec'd or ended by now: its stack is free again.
  Stacks().Give(stack);
  if (pid < 0) {
    result.failedStep = SpawnStep::kFork;
    result.error = cloneError;
    return result;
  }
  if (args.failedStep != static_cast<int>(SpawnStep::kNone)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.failedStep = static_cast<SpawnStep>(args.failedStep);
    result.error = args.error;
    return result;
  }
  result.pid = pid;
  return result;
}

}  // namespace win32
