// fork + execve. Between the two the child holds only what the parent prepared: no allocation,
// no lock, no stdio (another thread of the parent may have held any lock at fork).
#include "platform/win32/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {
namespace {

struct Report {
  int failedStep;
  int error;
};

[[noreturn]] void ReportAndExit(int reportFd, SpawnStep step) {
  Report report{static_cast<int>(step), errno};
  ssize_t ignored = write(reportFd, &report, sizeof report);
  (void)ignored;
  _exit(127);
}

// Closes every descriptor from `first` on except `keep`.
void CloseFrom(unsigned first, unsigned keep, int limit) {
  auto closeRange = [limit](unsigned from, unsigned to) {
    if (from > to) return;
    if (syscall(SYS_close_range, from, to, 0) == 0) return;
    // Kernels before 5.9: one by one, up to the descriptor limit.
    for (unsigned fd = from; fd <= to && fd < static_cast<unsigned>(limit); ++fd) close(fd);
  };
  closeRange(first, keep - 1);
  closeRange(keep + 1, ~0u);
}

[[noreturn]] void RunChild(const SpawnPlan& plan, int reportFd, int fdLimit) {
  // Default actions first, then an empty mask: a signal pending from the parent's mask then does
  // what it would do to the program, never run one of the parent's handlers.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) sigaction(number, &byDefault, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  setpgid(0, 0);

  for (int target = 0; target < 3; ++target) {
    int source = plan.stdFds[target];
    if (source == target) {
      if (fcntl(target, F_SETFD, 0) != 0) ReportAndExit(reportFd, SpawnStep::kStdio);
    } else if (dup2(source, target) != target) {
      ReportAndExit(reportFd, SpawnStep::kStdio);
    }
  }

  if (plan.switchAccount) {
    // The raw calls: the child has one thread, and glibc's wrappers would try to reach the
    // parent's other threads.
    if (syscall(SYS_setgroups, plan.groups.size(), plan.groups.data()) != 0 ||
        syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) != 0 ||
        syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) != 0) {
      ReportAndExit(reportFd, SpawnStep::kAccount);
    }
  }

  if (!plan.folder.empty() && chdir(plan.folder.c_str()) != 0)
    ReportAndExit(reportFd, SpawnStep::kFolder);

  CloseFrom(3, reportFd, fdLimit);
  execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
  ReportAndExit(reportFd, SpawnStep::kExec);
}

// A descriptor of the pair that is not one of 0-2, which the child overwrites.
int AboveStdio(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

}  // namespace

SpawnResult Spawn(const SpawnPlan& plan) {
  SpawnResult result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.failedStep = SpawnStep::kPrepare;
    result.error = errno;
    return result;
  }
  int readFd = AboveStdio(pipeFds[0]);
  int writeFd = AboveStdio(pipeFds[1]);
  if (readFd < 0 || writeFd < 0) {
    result.failedStep = SpawnStep::kPrepare;
    result.error = errno;
    if (readFd >= 0) close(readFd);
    if (writeFd >= 0) close(writeFd);
    return result;
  }
  struct rlimit limit = {};
  int fdLimit = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < 65536) {
    fdLimit = static_cast<int>(limit.rlim_cur);
  }

  // All signals blocked across fork, so that none reaches one of our handlers in the child
  // before it has set them back to their defaults.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pid_t pid = fork();
  if (pid == 0) RunChild(plan, writeFd, fdLimit);
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  close(writeFd);
  if (pid < 0) {
    close(readFd);
    result.failedStep = SpawnStep::kFork;
    result.error = forkError;
    return result;
  }
  // The child sets its group itself; doing it here as well means the group exists as soon as
  // we return (after execve the call fails harmlessly).
  setpgid(pid, pid);

  Report report = {};
  ssize_t got;
  do {
    got = read(readFd, &report, sizeof report);
  } while (got < 0 && errno == EINTR);
  close(readFd);
  if (got == static_cast<ssize_t>(sizeof report)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.failedStep = static_cast<SpawnStep>(report.failedStep);
    result.error = report.error;
    return result;
  }
  result.pid = pid;
  return result;
}

}  // namespace win32
