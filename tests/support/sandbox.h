// Test fixtures shared by every test executable.
//   SandboxedTest: a fresh temporary folder per test, with the registry store (VONDREL_HKLM) and
//   the runtime folder (VONDREL_RUN) inside it, removed afterwards unless VONDREL_KEEP_SANDBOX is
//   set. The test runs in the sandbox's folder "cwd"; the folder it ran in before is restored.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Writes a whole file; fails the test when it cannot.
void WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The folder of the test executable (where the programs and shared objects are built).
std::string BinaryDir();
// Whether a program is on PATH. A test that needs one it lacks skips, or fails under CI
// (CI=true), where every tool the tests use is installed.
bool HasTool(const std::string& name);
#define REQUIRE_TOOL(name)                                                             \
  do {                                                                                 \
    if (!::testsupport::HasTool(name)) {                                               \
      if (::testsupport::UnderCi()) FAIL() << name << " is not installed";             \
      GTEST_SKIP() << name << " is not installed";                                     \
    }                                                                                  \
  } while (0)
bool UnderCi();

class SandboxedTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of a name inside the sandbox.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  std::string HklmPath() const { return Path("hklm.reg"); }

 private:
  std::string dir_;
  std::string previousDir_;
};

}  // namespace testsupport
