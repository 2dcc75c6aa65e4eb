// The start of one child process (internal to this library; process.h is the interface):
// everything the child needs is prepared before the clone, which shares our memory and holds
// the calling thread until the child has called execve or exited; the child makes only raw
// system calls until execve and writes the failed step into the parent's memory.
// Linux: mmap (the child's stack), clone(CLONE_VM | CLONE_VFORK), rt_sigaction, rt_sigprocmask,
// setpgid, dup3, fcntl, setgroups, setresgid, setresuid, chdir, close_range, execve,
// exit_group, waitpid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win32/environment_block.h"  // CStringArray

namespace win32 {

struct SpawnPlan {
  std::string path;  // the program, absolute
  CStringArray argv;
  CStringArray envp;
  std::string folder;            // the child's current folder; empty keeps ours
  int stdFds[3] = {-1, -1, -1};  // become the child's 0, 1 and 2
  bool switchAccount = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// The step at which a start failed.
enum class SpawnStep { kNone, kPrepare, kFork, kStdio, kAccount, kFolder, kExec };

struct SpawnResult {
  pid_t pid = -1;  // the running child; -1 when it failed (then no child is left)
  SpawnStep failedStep = SpawnStep::kNone;
  int error = 0;  // errno of the failed step
};

SpawnResult Spawn(const SpawnPlan& plan);

}  // namespace win32
