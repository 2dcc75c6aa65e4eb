// ProgramProcess: the real program started as another process with the sandbox's store and
// runtime folder, for what only a second process shows (the single-instance guard across
// processes, a killed copy, the end on a signal, a store it refuses). It is killed when the test
// ends.
#pragma once

#include <fcntl.h>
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

// Where the program starts (empty: the test's own folder), and the file that gets its standard
// output and error (empty: the test's).
struct ProgramPlace {
  std::string folder;
  std::string output;
};

class ProgramProcess {
 public:
  explicit ProgramProcess(std::vector<std::string> words, const ProgramPlace& place = {}) {
    std::vector<std::string> line{testsupport::BinaryDir() + "/vondrel"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!place.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, place.folder.c_str());
    if (!place.output.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, place.output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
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

  // The exit status when the program ends within the time; else it is killed and -1 is given.
  int WaitAtMost(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        Wait();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = 0;
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

}  // namespace shelltest
