// Threads: timed waits on a handle, ids, suspended starts, cooperative termination, a handle
// closed while its thread runs, failure to start; recursive critical sections.
#include "platform/win32/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/critical_section.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/named_event.h"
#include "platform/win32/sys.h"

namespace {

struct Gate {
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> idInside{0};
  ~Gate() {
    CloseHandle(release);
    CloseHandle(done);
  }
};

DWORD WaitForRelease(void* p) {
  auto* gate = static_cast<Gate*>(p);
  gate->idInside = GetCurrentThreadId();
  WaitForSingleObject(gate->release, INFINITE);
  SetEvent(gate->done);
  return 42;
}

TEST(ThreadTest, WaitTimesOutWhileTheThreadRunsAndSucceedsOnceItEnds) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 4096, WaitForRelease, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(gate.idInside.load(), id) << "the id CreateThread gives is the thread's own";
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
  EXPECT_TRUE(CloseHandle(thread));
}

// CreateThread hands out the id at once, before the thread has run: the same number the thread
// then finds as its own. No two threads share one, whoever made them.
TEST(ThreadTest, EveryThreadHasItsOwnIdKnownBeforeItRuns) {
  constexpr int kThreads = 40;
  struct Start {
    DWORD given = 0;
    std::atomic<DWORD> inside{0};
  } starts[kThreads];
  HANDLE handles[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    // Suspended: the thread cannot have run when CreateThread returns.
    handles[i] = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          static_cast<Start*>(p)->inside = GetCurrentThreadId();
          return 0;
        },
        &starts[i], CREATE_SUSPENDED, &starts[i].given);
    ASSERT_NE(handles[i], nullptr);
    EXPECT_NE(starts[i].given, 0u);
  }
  std::vector<DWORD> ids{GetCurrentThreadId()};
  std::vector<std::thread> others;
  std::mutex idsLock;
  for (int i = 0; i < 8; ++i) {
    others.emplace_back([&] {
      std::lock_guard<std::mutex> lock(idsLock);
      ids.push_back(GetCurrentThreadId());
      EXPECT_EQ(ids.back(), GetCurrentThreadId()) << "the same on every call";
    });
  }
  for (std::thread& other : others) other.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(starts[i].inside.load(), 0u) << "still suspended";
    ResumeThread(handles[i]);
    EXPECT_EQ(WaitForSingleObject(handles[i], INFINITE), WAIT_OBJECT_0);
    CloseHandle(handles[i]);
    EXPECT_EQ(starts[i].inside.load(), starts[i].given);
    ids.push_back(starts[i].given);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id given twice";
  EXPECT_NE(ids.front(), 0u);
}

TEST(ThreadTest, AThreadWaitingForItselfTimesOut) {
  struct Self {
    HANDLE handle = nullptr;
    DWORD result = 0;
  } self;
  auto body = [](void* p) -> DWORD {
    auto* s = static_cast<Self*>(p);
    s->result = WaitForSingleObject(s->handle, 30);
    return 0;
  };
  self.handle = CreateThread(nullptr, 0, body, &self, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(self.handle, nullptr);
  EXPECT_EQ(WaitForSingleObject(self.handle, 10), WAIT_TIMEOUT) << "suspended: not started";
  EXPECT_EQ(ResumeThread(self.handle), 1u);
  EXPECT_EQ(WaitForSingleObject(self.handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(self.result, WAIT_TIMEOUT);
  CloseHandle(self.handle);
}

TEST(ThreadTest, TerminateIsARequestTheThreadSeesAtItsCheckpoint) {
  std::atomic<int> rounds{0};
  auto loop = [](void* p) -> DWORD {
    auto* n = static_cast<std::atomic<int>*>(p);
    while (win32::ThreadCheckpoint()) {
      ++*n;
      Sleep(1);
    }
    return 1;
  };
  HANDLE thread = CreateThread(nullptr, 0, loop, &rounds, 0, nullptr);
  while (rounds.load() == 0) Sleep(1);
  EXPECT_TRUE(TerminateThread(thread, 7));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 7u) << "the exit code is TerminateThread's";
  CloseHandle(thread);

  // A thread terminated before it was ever resumed never runs its function.
  rounds = 0;
  thread = CreateThread(nullptr, 0, loop, &rounds, CREATE_SUSPENDED, nullptr);
  EXPECT_TRUE(TerminateThread(thread, 9));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(rounds.load(), 0);
  CloseHandle(thread);
}

TEST(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
  Gate gate;
  std::size_t handlesBefore = win32::OpenHandleCount();
  HANDLE thread = CreateThread(nullptr, 4096, WaitForRelease, &gate, 0, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(win32::OpenHandleCount(), handlesBefore);
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(gate.done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ThreadTest, SmallStackRequestsGetAUsableStack) {
  EXPECT_GE(win32::ThreadStackSize(4096), SIZE_T{1} << 20);
  EXPECT_EQ(win32::ThreadStackSize(8u << 20), SIZE_T{8} << 20);
  auto deep = [](void*) -> DWORD {
    volatile char buffers[256 * 1024];  // far more than 4096 bytes of locals
    for (std::size_t i = 0; i < sizeof buffers; i += 4096) buffers[i] = 1;
    return buffers[4096];
  };
  HANDLE thread = CreateThread(nullptr, 4096, deep, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 1u);
  CloseHandle(thread);
}

// Stacks are kept for later threads; a later thread on the stack of an earlier one finds none of
// the earlier one's bytes there.
TEST(ThreadTest, AThreadOnAnEarlierThreadsStackFindsItZeroed) {
  struct Earlier {
    std::uintptr_t from = 0;
    std::size_t size = 0;
  } earlier;
  auto fill = [](void* p) -> DWORD {
    volatile unsigned char secret[32 * 1024];
    for (std::size_t i = 0; i < sizeof secret; ++i) secret[i] = 0xAB;
    auto* e = static_cast<Earlier*>(p);
    e->from = reinterpret_cast<std::uintptr_t>(&secret[0]);
    e->size = sizeof secret;
    return secret[100];
  };
  HANDLE first = CreateThread(nullptr, 0, fill, &earlier, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(first, INFINITE), WAIT_OBJECT_0);
  CloseHandle(first);

  struct Later {
    const Earlier* earlier;
    bool onIt = false;
    std::size_t found = 0;
  };
  auto look = [](void* p) -> DWORD {
    auto* l = static_cast<Later*>(p);
    pthread_attr_t attr;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    const auto base = reinterpret_cast<std::uintptr_t>(low);
    const auto mine = reinterpret_cast<std::uintptr_t>(&l);
    // The part of the earlier thread's buffer that lies below this thread's own frames.
    const std::uintptr_t below = std::min(l->earlier->from + l->earlier->size, mine - 4096);
    l->onIt = l->earlier->from >= base && below >= l->earlier->from + 16 * 1024;
    if (!l->onIt) return 0;
    for (auto at = l->earlier->from; at < below; ++at) {
      l->found += *reinterpret_cast<const volatile unsigned char*>(at) == 0xAB;
    }
    return 0;
  };
  bool landed = false;
  for (int attempt = 0; attempt < 500 && !landed; ++attempt) {
    Later later{&earlier};
    HANDLE thread = CreateThread(nullptr, 0, look, &later, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    if (later.onIt) {
      landed = true;
      EXPECT_EQ(later.found, 0u) << "bytes of the earlier thread";
    }
    Sleep(1);
  }
  EXPECT_TRUE(landed) << "the earlier thread's stack was never taken again";
}

TEST(ThreadTest, AFailedStartReportsLackOfMemory) {
  auto refuse = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  win32::sys::ScopedSysCall<&win32::sys::Table::pthread_create> noThreads(refuse);
  std::size_t handlesBefore = win32::OpenHandleCount();
  auto body = [](void*) -> DWORD { return 0; };
  EXPECT_EQ(CreateThread(nullptr, 0, body, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(win32::OpenHandleCount(), handlesBefore);
}

TEST(CriticalSectionTest, TheOwnerMayEnterAgainOthersMayNot) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // a plain mutex would deadlock here
  auto tryFromAnotherThread = [](void* p) -> DWORD {
    auto* s = static_cast<CRITICAL_SECTION*>(p);
    if (!TryEnterCriticalSection(s)) return 0;
    LeaveCriticalSection(s);
    return 1;
  };
  auto attempt = [&] {
    HANDLE t = CreateThread(nullptr, 0, tryFromAnotherThread, &section, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    DWORD entered = 0;
    GetExitCodeThread(t, &entered);
    CloseHandle(t);
    return entered;
  };
  EXPECT_EQ(attempt(), 0u);
  LeaveCriticalSection(&section);
  EXPECT_EQ(attempt(), 0u) << "entered twice, left once: still held";
  LeaveCriticalSection(&section);
  EXPECT_EQ(attempt(), 1u);
  DeleteCriticalSection(&section);
}

}  // namespace
