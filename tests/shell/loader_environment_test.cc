// The perl found on PATH, and the facts of a real start.
#include "shell/loader_environment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/environment_block.h"
#include "sandbox.h"

namespace {

// PATH and the current folder belong to the whole process, so the fixture saves both when it is
// constructed, before the test body changes them, and puts them back afterwards.
class LoaderEnvironmentTest : public testsupport::SandboxedTest {
 protected:
  void TearDown() override {
    SetEnvironmentVariable("PATH", saved_.c_str());
    // The test makes the sandbox its current folder, so this steps out of it before the base class
    // tears down.
    std::filesystem::current_path(cwd_);
    SandboxedTest::TearDown();
  }
  std::filesystem::path cwd_ = std::filesystem::current_path();
  std::string saved_ = [] {
    char buffer[8192];
    DWORD n = GetEnvironmentVariable("PATH", buffer, sizeof buffer);
    // When the buffer is too small, n is the size needed rather than a length, so it is used only
    // when it is below the buffer size.
    return std::string(buffer, n < sizeof buffer ? n : 0);
  }();
};

TEST_F(LoaderEnvironmentTest, ProgramOnPathSkipsRelativeFoldersAndFolders) {
  namespace fs = std::filesystem;
  fs::create_directories(Path("dirs/perl"));  // a folder of that name is no program
  fs::create_directories(Path("bin"));
  testsupport::WriteFile(Path("bin/perl"), "#!/bin/sh\n");
  fs::current_path(dir());
  testsupport::WriteFile(Path("perl"), "");  // in the current folder: never taken
  // "." and the empty entry both mean the current folder, which holds a perl of its own. The
  // trailing slash on bin must not be doubled in the path found.
  std::string path = ".::" + Path("dirs") + ":" + Path("bin") + "/";
  ASSERT_TRUE(SetEnvironmentVariable("PATH", path.c_str()));
  EXPECT_EQ(shell::FindProgramOnPath("perl"), Path("bin/perl"));
  EXPECT_EQ(shell::FindProgramOnPath("no-such-program"), "");

  shell::LoaderEnvironment env = shell::SystemLoaderEnvironment("p", true, false);
  EXPECT_EQ(env.ProfileName, "p");
  EXPECT_TRUE(env.JapaneseSystem);
  EXPECT_EQ(env.PerlProgram, Path("bin/perl"));
  EXPECT_EQ(env.CurrentDirectory, dir());
  // The name differs from machine to machine, so only its presence is checked.
  EXPECT_TRUE(env.ComputerName.has_value());
}

}  // namespace
