// ProgramProcess: the real program started as another process with the sandbox's store and
// runtime folder, for what only a second process shows (the single-instance guard across
// processes, a killed copy, the end on a signal). It is killed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/named_mutex.h"
#include "sandbox.h"

extern char** environ;

namespace shelltest {

class ProgramProcess {
 public:
  explicit ProgramProcess(std::vector<std::string> words) {
    std::vector<std::string> line{testsupport::BinaryDir() + "/vondrel"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Waits until the program holds the mutex `name` (it has passed its single-instance guard).
  bool WaitForMutex(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (HANDLE mutex = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
        CloseHandle(mutex);
        return true;
      }
      if (pid_ <= 0 || waitpid(pid_, &status_, WNOHANG) != 0) {  // it ended
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

  // The exit status (waitpid's), and the process is gone.
  int Wait() {
    if (pid_ > 0) waitpid(pid_, &status_, 0);
    pid_ = 0;
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

}  // namespace shelltest
