// HolderProcess: runs win32_test_holder (a second process that holds a named mutex or a file)
// and kills it with SIGKILL, as a crash would end it.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "sandbox.h"

class HolderProcess {
 public:
  // Starts the holder with `mode` ("mutex" or "file") and `arg`; result() is what it answered.
  HolderProcess(const std::string& mode, const std::string& arg) {
    std::string command = "exec '" + testsupport::BinaryDir() + "/win32_test_holder' " + mode +
                          " '" + arg + "'";
    pipe_ = popen(command.c_str(), "r");
    if (pipe_ == nullptr) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, pipe_) == nullptr) return;
    char word[64] = {};
    if (std::sscanf(line, "%d %63s", &pid_, word) == 2) result_ = word;
  }
  ~HolderProcess() { Kill(); }
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  const std::string& result() const { return result_; }

  // SIGKILL, then wait until the process is gone (pclose reaps it).
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    pid_ = 0;
    if (pipe_ != nullptr) pclose(pipe_);
    pipe_ = nullptr;
  }

 private:
  FILE* pipe_ = nullptr;
  int pid_ = 0;
  std::string result_;
};
