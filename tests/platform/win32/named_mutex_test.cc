// Named mutexes: "exists" while any live process holds a handle, within one process and across
// processes, freed by a holder's death; names that cannot be file names are refused.
#include "platform/win32/named_mutex.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "holder_process.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/os_info.h"
#include "sandbox.h"

namespace {

class NamedMutexTest : public testsupport::SandboxedTest {};

bool Exists(const char* name) {
  HANDLE h = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name);
  if (h == nullptr) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
    return false;
  }
  CloseHandle(h);
  return true;
}

TEST_F(NamedMutexTest, ExistsWhileAHandleIsOpenInThisProcess) {
  std::size_t handlesBefore = win32::OpenHandleCount();
  EXPECT_FALSE(Exists("Vondreldefault"));

  HANDLE first = CreateMutex(nullptr, TRUE, "Vondreldefault");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(Exists("Vondreldefault"));
  EXPECT_FALSE(Exists("VondrelSvcdefault")) << "service and desktop names are apart";

  // The copy that answers No keeps the handle CreateMutex gave it.
  HANDLE second = CreateMutex(nullptr, TRUE, "Vondreldefault");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(Exists("Vondreldefault"));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_FALSE(Exists("Vondreldefault"));
  EXPECT_EQ(ReleaseMutex(second), FALSE);

  // The last holder removes its lock file.
  EXPECT_FALSE(std::filesystem::exists(Path("run/Vondreldefault.lock")));
  EXPECT_EQ(win32::OpenHandleCount(), handlesBefore);
}

TEST_F(NamedMutexTest, ExistsAcrossProcessesUntilTheLastHolderIsKilled) {
  HolderProcess firstCopy("mutex", "Vondrelwww");
  ASSERT_EQ(firstCopy.result(), "created");
  EXPECT_TRUE(Exists("Vondrelwww"));

  HolderProcess secondCopy("mutex", "Vondrelwww");  // answered No, runs on with its handle
  ASSERT_EQ(secondCopy.result(), "exists");

  firstCopy.Kill();
  EXPECT_TRUE(Exists("Vondrelwww")) << "a third start must still see the second copy";

  secondCopy.Kill();
  EXPECT_FALSE(Exists("Vondrelwww")) << "a killed holder frees the name";

  HANDLE fresh = CreateMutex(nullptr, TRUE, "Vondrelwww");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(fresh);
}

TEST_F(NamedMutexTest, RefusesNamesThatAreNotOneFileName) {
  const char* names[] = {"Vondrel../x", "Vondrel/etc", "Vondrel\\x", "..", "", "Vondrel\n"};
  for (const char* name : names) {
    SetLastError(0);
    EXPECT_EQ(CreateMutex(nullptr, TRUE, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << name;
    EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, name), nullptr) << name;
  }
  EXPECT_EQ(CreateMutex(nullptr, TRUE, nullptr), nullptr);
}

TEST_F(NamedMutexTest, JapaneseProfileWithTrailByte5CIsOneName) {
  win32::SetJapaneseSystemForTest(true);
  // "Vondrel表": 表 is 0x95 0x5C in CP932; its second byte is no backslash.
  HANDLE h = CreateMutex(nullptr, TRUE, "Vondrel\x95\x5C");
  win32::SetJapaneseSystemForTest(std::nullopt);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(std::filesystem::exists(Path("run/Vondrel\xE8\xA1\xA8.lock")));
  CloseHandle(h);
}

}  // namespace
