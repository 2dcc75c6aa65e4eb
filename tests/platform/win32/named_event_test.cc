// Events: the named event between two handles (as the service wrapper and the server share
// "VondsvcTerminateEvent"), its life, its runtime-folder scope; unnamed events' reset modes.
#include "platform/win32/named_event.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/win32/kernel_object.h"
#include "platform/win32/thread.h"
#include "sandbox.h"

namespace {

// Checks events through the Win32 calls alone, with the maker's and the opener's handles both held
// in one process. The state of an event is read by waits with a time-out of 0, and such a wait
// also takes the signal of an auto-reset event, so the order of the waits is part of each test.
// GetLastError is read directly after the call it belongs to.
class NamedEventTest : public testsupport::SandboxedTest {};

constexpr char kName[] = "VondsvcTerminateEvent";

TEST_F(NamedEventTest, AServiceWrapperEndsAServerThatWaitsForever) {
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, TRUE, kName), nullptr) << "no service: nothing to wait for";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The two FALSE values ask for auto-reset and for a start without a signal.
  HANDLE wrapper = CreateEvent(nullptr, FALSE, FALSE, kName);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE server = OpenEvent(EVENT_ALL_ACCESS, TRUE, kName);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(WaitForSingleObject(server, 10), WAIT_TIMEOUT);

  // The wait's result becomes the thread's exit code, 1 for a signal and 0 for anything else, so a
  // failed wait is not taken for a wake-up.
  auto hostNameThread = [](void* event) -> DWORD {
    return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
  };
  HANDLE thread = CreateThread(nullptr, 0, hostNameThread, server, 0, nullptr);
  // The thread may not have reached its wait yet. That does no harm, as the signal stays until one
  // wait takes it.
  EXPECT_TRUE(SetEvent(wrapper));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD woke = 0;
  GetExitCodeThread(thread, &woke);
  EXPECT_EQ(woke, 1u);
  CloseHandle(thread);

  // Auto-reset, and two sets before a wait count once.
  EXPECT_EQ(WaitForSingleObject(server, 0), WAIT_TIMEOUT);
  SetEvent(wrapper);
  SetEvent(wrapper);
  EXPECT_EQ(WaitForSingleObject(server, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(server, 0), WAIT_TIMEOUT);

  HANDLE again = CreateEvent(nullptr, FALSE, FALSE, kName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);

  // Once its maker closes, the name is gone; the handle opened before keeps working.
  CloseHandle(wrapper);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, TRUE, kName), nullptr);
  EXPECT_TRUE(SetEvent(server));
  EXPECT_EQ(WaitForSingleObject(server, 0), WAIT_OBJECT_0);
  CloseHandle(server);
}

TEST_F(NamedEventTest, ProgramsOfAnotherRuntimeFolderDoNotSeeTheEvent) {
  HANDLE made = CreateEvent(nullptr, TRUE, TRUE, kName);
  ASSERT_NE(made, nullptr);
  // Copied into a string, because setenv below may invalidate the pointer that getenv gave.
  std::string ours = std::getenv("VONDREL_RUN");
  std::filesystem::create_directory(Path("other-run"));
  setenv("VONDREL_RUN", Path("other-run").c_str(), 1);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, TRUE, kName), nullptr);
  setenv("VONDREL_RUN", ours.c_str(), 1);
  HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, TRUE, kName);
  EXPECT_NE(opened, nullptr);
  // A manual-reset event stays set for every wait until it is reset.
  EXPECT_EQ(WaitForSingleObject(made, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(made, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(made));
  EXPECT_EQ(WaitForSingleObject(made, 0), WAIT_TIMEOUT);
  CloseHandle(opened);
  CloseHandle(made);
}

TEST_F(NamedEventTest, RefusesNamesWithSlashes) {
  // The second name holds a single backslash. The empty name is refused as well, unlike a null
  // name, which makes an unnamed event.
  for (const char* name : {"a/b", "Global\\x", ""}) {
    EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << name;
  }
}

TEST(LocalEventTest, ManualResetWakesEveryWaitAutoResetOne) {
  HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0) << "made signalled";
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(automatic);
  // No handle is opened after the close, so the old value must be refused.
  EXPECT_FALSE(SetEvent(manual));
}

}  // namespace
