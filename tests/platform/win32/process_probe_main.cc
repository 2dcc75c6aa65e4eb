// win32_test_probe: the child the process tests start. Its first argument says what to report
// on standard output:
//   report        its folder, every argument and every environment entry, each ended by '\0'
//   cat CODE      copies standard input to standard output, writes a line to standard error
//                 and exits with CODE
//   inherited     the disposition of SIGPIPE, the blocked signals, its open descriptors and
//                 whether it leads its own process group
//   family        starts a grandchild, prints its id and sleeps (both are meant to be killed)
//   sleep         sleeps (meant to be killed or signalled)
//   ids           its user id, group id and supplementary groups
//   slice         its scheduling time slice
// Nothing sleeps longer than 60 s, so a failed test leaves nothing running.
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sched_slice.h"

extern char** environ;

namespace {

void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void Entry(const std::string& text) {
  Put(text);
  std::fputc('\0', stdout);
}

int Report(int argc, char** argv) {
  char folder[4096] = {};
  Entry(std::string("cwd=") + (getcwd(folder, sizeof folder) ? folder : "?"));
  for (int i = 0; i < argc; ++i) Entry(std::string("arg=") + argv[i]);
  for (char** e = environ; *e != nullptr; ++e) Entry(std::string("env=") + *e);
  return 0;
}

int Cat(const char* code) {
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, stdout);
  std::fputs("to stderr\n", stderr);
  return std::atoi(code);
}

int Inherited() {
  struct sigaction current = {};
  sigaction(SIGPIPE, nullptr, &current);
  Put(std::string("sigpipe=") +
      (current.sa_handler == SIG_DFL   ? "default"
       : current.sa_handler == SIG_IGN ? "ignored"
                                       : "handled") +
      "\n");
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, nullptr, &blocked);
  int count = 0;
  for (int s = 1; s < NSIG; ++s) count += sigismember(&blocked, s) == 1;
  Put("blocked=" + std::to_string(count) + "\n");
  std::string fds;
  DIR* dir = opendir("/proc/self/fd");
  int own = dir != nullptr ? dirfd(dir) : -1;
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    fds += std::string(fds.empty() ? "" : " ") + entry->d_name;
  }
  if (dir != nullptr) closedir(dir);
  Put("fds=" + fds + "\n");
  Put(std::string("leader=") + (getpgrp() == getpid() ? "yes" : "no") + "\n");
  return 0;
}

int Family() {
  pid_t grandchild = fork();
  if (grandchild == 0) {
    sleep(60);
    _exit(0);
  }
  Put(std::to_string(grandchild) + "\n");
  std::fflush(stdout);
  sleep(60);
  return 0;
}

// Leaves a grandchild behind that takes no console event, and ends.
int Orphan() {
  pid_t grandchild = fork();
  if (grandchild == 0) {
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    sleep(60);
    _exit(0);
  }
  Put(std::to_string(grandchild) + "\n");
  std::fflush(stdout);
  return 0;
}

int Ids() {
  gid_t groups[256];
  int n = getgroups(256, groups);
  std::string list;
  for (int i = 0; i < n; ++i) list += (i ? "," : "") + std::to_string(groups[i]);
  Put("uid=" + std::to_string(getuid()) + " gid=" + std::to_string(getgid()) + " groups=" + list +
      "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string what = argv[1];
  if (what == "report") return Report(argc, argv);
  if (what == "cat" && argc == 3) return Cat(argv[2]);
  if (what == "inherited") return Inherited();
  if (what == "family") return Family();
  if (what == "orphan") return Orphan();
  if (what == "sleep") {
    sleep(60);
    return 0;
  }
  if (what == "ids") return Ids();
  if (what == "slice") {
    Put("slice=" + std::to_string(testsupport::SchedSlice()) + "\n");
    return 0;
  }
  return 2;
}
