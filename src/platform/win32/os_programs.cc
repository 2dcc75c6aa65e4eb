// Programs, accounts and the executable's folder for the libraries loaded at run time.
#include "platform/win32/os_programs.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/runtime_dir.h"

// Starts other programs and answers small questions about accounts and folders with plain return
// values. Both ways of starting copy the words, build pointer arrays over the copies and end in
// the same wait: RunProgram waits for the program itself, StartDaemon only for a short-lived child
// in between. The calls keep no state between them.
extern char** environ;

namespace win32::os {
namespace {

// The pointers lead into the strings of `words`, so that vector must outlive the result and stay
// unchanged; the closing null ends the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// An exit with 3 gives 3; death by a signal gives -1, as does a failed wait.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<std::string> words = argv;
  std::vector<char*> args = Pointers(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The caller may block signals (the server blocks its console signals): the child starts clean.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // No PATH search takes place here, hence the absolute path in argv[0].
  const int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? Reap(pid) : -1;
}

bool StartDaemon(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  if (argv.empty()) return false;
  // All allocation happens before the fork: in the child, another thread's heap lock could stay
  // held forever.
  std::vector<std::string> words = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> args = Pointers(words);
  std::vector<char*> envp = Pointers(env);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only async-signal-safe calls from here on; the grandchild is the daemon, so nobody has to
    // reap it but init.
    setsid();
    // The session leader leaves at once, which ends the caller's wait; the grandchild, not being a
    // leader, cannot gain a controlling terminal by opening one.
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 4096; ++fd) close(fd);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals would stay ignored across execve.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    if (chdir("/") != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return Reap(child) == 0;
}

bool AccountExists(const std::string& name) {
  struct passwd entry{};
  struct passwd* found = nullptr;
  char buffer[4096];
  // An unknown name also returns 0, so only `found` tells.
  return getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr;
}

std::string ExecutableFolder() {
  char path[4096];
  // readlink adds no closing zero, so the length builds the string.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string self(path, static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  // "/opt/x/prog" gives "/opt/x"; "/prog" gives "/" rather than an empty string.
  return slash == std::string::npos || slash == 0 ? "/" : self.substr(0, slash);
}

int MakeSymbolicLink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0 ? 0 : errno;
}

std::string RuntimeFolder() {
  const std::optional<std::string> folder = win32::RuntimeDirectory();
  return folder ? *folder : std::string();
}

}  // namespace win32::os
