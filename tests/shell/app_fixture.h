// The fixture of the process-entry and application tests: a headless backend (no echo, virtual
// time) installed for the test, a non-Japanese system unless a test says otherwise, and OwlMain
// run with a script per pass: the pass's function runs as the first work of its message loop and
// ends the loop (End, Rebuild) or looks at the application first.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/owl/headless/headless_backend.h"
#include "platform/registry/sys.h"
#include "platform/win32/os_info.h"
#include "sandbox.h"
#include "shell/http_app.h"
#include "shell/owl_main.h"

namespace shelltest {

using Pass = std::function<void(shell::httpApp&)>;

// Ends the loop with `status`, leaving ExitAfterRun as the pass has it.
inline void End(int status) { PostQuitMessage(status); }
// Asks for a fresh application object, as an option change does.
inline void Rebuild(shell::httpApp& app) {
  app.ExitAfterRun = 0;
  PostQuitMessage(-1);
}
// Ends the process whatever the mode.
inline void Finish(shell::httpApp& app, int status) {
  app.ServiceMode = 0;
  PostQuitMessage(status);
}

class AppTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    win32::SetJapaneseSystemForTest(false);
    owl::SetBackend(&backend_);
  }
  void TearDown() override {
    shell::SetPassHookForTest(nullptr);
    owl::SetBackend(nullptr);
    registry::RestoreSysCallsForTest();
    win32::SetJapaneseSystemForTest(std::nullopt);
    SandboxedTest::TearDown();
  }

  // OwlMain with the words after the program's name. A pass beyond the script is a failure and
  // ends the process.
  int Run(const std::vector<std::string>& words, std::vector<Pass> passes) {
    passesRun_ = 0;
    shell::SetPassHookForTest([this, passes](shell::httpApp& app) {
      if (passesRun_ < passes.size()) {
        passes[passesRun_++](app);
      } else {
        ADD_FAILURE() << "an unexpected pass " << passesRun_ + 1;
        Finish(app, 99);
      }
    });
    std::vector<std::string> line{"/usr/bin/vondrel"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    int status = OwlMain(static_cast<int>(line.size()), argv.data());
    shell::SetPassHookForTest(nullptr);
    return status;
  }

  // Makes the store look read-only to this process, as it does to a user who is not an
  // administrator.
  static void MakeStoreReadOnly() {
    registry::Sys().faccessat = [](int, const char*, int, int) {
      errno = EACCES;
      return -1;
    };
  }

  owl::headless::HeadlessBackend backend_{owl::headless::HeadlessBackend::Options{false, true}};
  std::size_t passesRun_ = 0;
};

}  // namespace shelltest
