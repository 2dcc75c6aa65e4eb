// The Win32 environment: changes are seen by the Win32 calls and by child blocks but never reach
// libc's environment; blocks, envp arrays and the Win32 block form.
#include "platform/win32/environment_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(EnvironmentTest, ChangesReachChildBlocksButNeverLibc) {
  // Names of their own for every run: a change stays in the process's table.
  static int run = 0;
  const std::string suffix = std::to_string(++run);
  const std::string inherited = "VONDREL_TEST_INHERITED" + suffix;
  const std::string query = "VONDREL_TEST_QUERY" + suffix;
  const std::string empty = "VONDREL_TEST_EMPTY" + suffix;
  setenv(inherited.c_str(), "from-libc", 1);
  ASSERT_TRUE(SetEnvironmentVariable(query.c_str(), "a=b&c"));
  ASSERT_TRUE(SetEnvironmentVariable(empty.c_str(), ""));

  char buffer[64];
  EXPECT_EQ(GetEnvironmentVariable(query.c_str(), buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "a=b&c");
  EXPECT_EQ(std::getenv(query.c_str()), nullptr) << "no setenv in a running server";
  EXPECT_EQ(GetEnvironmentVariable(query.c_str(), buffer, 3), 6u) << "size needed";
  EXPECT_EQ(GetEnvironmentVariable(empty.c_str(), buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "set and empty";
  EXPECT_EQ(GetEnvironmentVariable(inherited.c_str(), buffer, sizeof buffer), 9u);

  win32::EnvironmentBlock block = win32::EnvironmentBlock::FromProcess();
  EXPECT_EQ(block.Get(query), "a=b&c");
  EXPECT_EQ(block.Get(empty), "");
  EXPECT_EQ(block.Get(inherited), "from-libc");

  // Removing hides a libc variable from the Win32 view and from children, libc keeps it.
  ASSERT_TRUE(SetEnvironmentVariable(inherited.c_str(), nullptr));
  ASSERT_TRUE(SetEnvironmentVariable(query.c_str(), nullptr));
  EXPECT_EQ(GetEnvironmentVariable(inherited.c_str(), buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_STREQ(std::getenv(inherited.c_str()), "from-libc");
  block = win32::EnvironmentBlock::FromProcess();
  EXPECT_FALSE(block.Get(inherited));
  EXPECT_FALSE(block.Get(query));

  EXPECT_FALSE(SetEnvironmentVariable("A=B", "x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetEnvironmentVariable("", "x"));
  unsetenv(inherited.c_str());
}

// A child's block keeps the environment's order: a change replaces its variable where it stands,
// a new one comes after in the order of the changes, and a removed one leaves no gap.
TEST(EnvironmentTest, ChangesKeepTheOrderOfTheEnvironment) {
  const std::string p = "VONDREL_TEST_ORDER_";
  setenv((p + "A").c_str(), "a", 1);
  setenv((p + "B").c_str(), "b", 1);
  setenv((p + "C").c_str(), "c", 1);
  ASSERT_TRUE(SetEnvironmentVariable((p + "E").c_str(), "e"));
  ASSERT_TRUE(SetEnvironmentVariable((p + "B").c_str(), "new"));
  ASSERT_TRUE(SetEnvironmentVariable((p + "A").c_str(), nullptr));
  ASSERT_TRUE(SetEnvironmentVariable((p + "D").c_str(), "d"));
  std::vector<std::string> ours;
  const win32::EnvironmentBlock block = win32::EnvironmentBlock::FromProcess();
  for (const std::string& entry : block.entries()) {
    if (entry.compare(0, p.size(), p) == 0) ours.push_back(entry.substr(p.size()));
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"B=new", "C=c", "E=e", "D=d"}));
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    SetEnvironmentVariable((p + name).c_str(), nullptr);
  }
  for (const char* name : {"A", "B", "C"}) unsetenv((p + name).c_str());
}

TEST(EnvironmentTest, BlockForAChild) {
  win32::EnvironmentBlock block;
  EXPECT_TRUE(block.Set("PATH", "/bin"));
  EXPECT_TRUE(block.Set("QUERY_STRING", ""));
  EXPECT_TRUE(block.Set("PATH", "/usr/bin"));  // replaced in place
  EXPECT_FALSE(block.Set("BAD=NAME", "x"));
  block.Set("PATHX", "1");
  block.Remove("PATH");
  EXPECT_FALSE(block.Get("PATH")) << "PATHX is another name";
  EXPECT_EQ(block.Get("PATHX"), "1");

  win32::CStringArray envp = block.ToEnvp();
  ASSERT_EQ(envp.size(), 2u);
  EXPECT_STREQ(envp.data()[0], "QUERY_STRING=");
  EXPECT_STREQ(envp.data()[1], "PATHX=1");
  EXPECT_EQ(envp.data()[2], nullptr);
  win32::CStringArray copy = envp;  // the copy points into its own strings
  EXPECT_NE(copy.data()[0], envp.data()[0]);
  EXPECT_STREQ(copy.data()[1], "PATHX=1");

  EXPECT_EQ(block.ToWin32Block(), std::string("QUERY_STRING=\0PATHX=1\0\0", 23));
  // A Win32 block read back as an envp array, the empty value and the empty block included; a
  // moved array points into its new place.
  win32::CStringArray fromBlock = win32::CStringArray::FromWin32Block(block.ToWin32Block().c_str());
  win32::CStringArray moved = std::move(fromBlock);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_STREQ(moved.data()[0], "QUERY_STRING=");
  EXPECT_STREQ(moved.data()[1], "PATHX=1");
  EXPECT_EQ(moved.data()[2], nullptr);
  EXPECT_EQ(fromBlock.size(), 0u);
  EXPECT_EQ(fromBlock.data()[0], nullptr);
  EXPECT_EQ(win32::CStringArray::FromWin32Block("\0").size(), 0u);
  char* strings = GetEnvironmentStrings();
  std::size_t total = 0;
  while (strings[total] != '\0') total += std::strlen(strings + total) + 1;
  EXPECT_GT(total, 0u);
  FreeEnvironmentStrings(strings);
}

}  // namespace
