// Threads: timed waits on a handle, ids, suspended starts, cooperative termination, a handle
// closed while its thread runs, failure to start, kept threads taken back to back from two
// starters, resumed starts run without the resumer waiting; recursive critical sections.
#include "platform/win32/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/critical_section.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/named_event.h"
#include "platform/win32/os_threads.h"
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

// The lowest byte and the size of the calling thread's stack.
bool StackOfThisThread(void** low, std::size_t* size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  pthread_attr_getstack(&attr, low, size);
  pthread_attr_destroy(&attr);
  return true;
}

DWORD WaitForRelease(void* p) {
  auto* gate = static_cast<Gate*>(p);
  gate->idInside = GetCurrentThreadId();
  WaitForSingleObject(gate->release, INFINITE);
  SetEvent(gate->done);
  return 42;
}

// Waits (2 s at most) until `count` ended threads wait for a next function.
void AwaitParked(std::size_t count) {
  for (int i = 0; i < 2000 && win32::ParkedThreadCountForTest() != count; ++i) Sleep(1);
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
  win32::EndParkedThreadsForTest();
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
  AwaitParked(1);  // then the next thread runs on that very thread, and stack

  struct Later {
    const Earlier* earlier;
    bool onIt = false;
    std::size_t found = 0;
  };
  auto look = [](void* p) -> DWORD {
    auto* l = static_cast<Later*>(p);
    void* low = nullptr;
    std::size_t size = 0;
    if (!StackOfThisThread(&low, &size)) return 1;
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

// An idle thread hands back the pages its deeper calls touched and goes on working on its stack.
TEST(ThreadTest, ReleasingTheStackBelowTheCallerKeepsOnlyThePagesInUse) {
  win32::EndParkedThreadsForTest();
  struct Seen {
    std::size_t before = 0;
    std::size_t after = 0;
    DWORD again = 0;
  } seen;
  static auto deep = [](int fill) -> DWORD {
    volatile char buffer[128 * 1024];
    for (std::size_t i = 0; i < sizeof buffer; i += 4096) buffer[i] = static_cast<char>(fill);
    return static_cast<DWORD>(buffer[8192]);
  };
  auto run = [](void* p) -> DWORD {
    auto* s = static_cast<Seen*>(p);
    void* low = nullptr;
    std::size_t size = 0;
    if (!StackOfThisThread(&low, &size)) return 1;
    // The pages below this frame (a sanitizer's thread state may fill the top of the stack).
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::size_t pages = (frame - reinterpret_cast<std::uintptr_t>(low)) / 4096 - 2;
    std::vector<unsigned char> resident(pages);
    auto count = [&] {
      if (mincore(low, pages * 4096, resident.data()) != 0) return std::size_t{0};
      return static_cast<std::size_t>(
          std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
    };
    if (deep(3) != 3) return 2;
    s->before = count();
    win32::ReleaseStackBelowCaller();
    s->after = count();
    s->again = deep(5);
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, 0, run, &seen, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 9;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  // The thread clears its deep stack before it waits as a kept thread: not into the next test.
  AwaitParked(1);
  EXPECT_EQ(code, 0u);
  EXPECT_GE(seen.before, 24u);
  EXPECT_LE(seen.after, 2u) << "of " << seen.before << " pages in memory before";
  EXPECT_EQ(seen.again, 5u);
}

// The threads and waits the program exports to its libraries.
TEST(ThreadTest, ExportedThreadsRunTheirWorkAndJoinAfterIt) {
  namespace os = win32::os;
  std::atomic<int> ran{0};
  std::vector<os::Thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(os::StartThread([&ran] {
      os::SleepMs(20);
      ++ran;
    }));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (os::Thread t : threads) os::JoinThread(t);
  EXPECT_EQ(ran.load(), 4) << "each join waits for its work";
  os::JoinThread(nullptr);
  EXPECT_NE(os::RandomNumber(), os::RandomNumber());
}

TEST(ThreadTest, AFailedStartReportsLackOfMemory) {
  win32::EndParkedThreadsForTest();  // else a kept thread would run it
  auto refuse = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  win32::sys::ScopedSysCall<&win32::sys::Table::pthread_create> noThreads(refuse);
  std::size_t handlesBefore = win32::OpenHandleCount();
  auto body = [](void*) -> DWORD { return 0; };
  EXPECT_EQ(CreateThread(nullptr, 0, body, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(win32::OpenHandleCount(), handlesBefore);
}

// An ended thread is kept and runs the next CreateThread's function: that is still a thread of
// its own to every caller (its handle, id, exit code, a clean last error).
struct Seen {
  pthread_t self{};
  DWORD id = 0;
  DWORD lastError = 0xFFFFFFFF;
  std::atomic<bool> ran{false};
};

DWORD Record(void* p) {
  auto* seen = static_cast<Seen*>(p);
  seen->self = pthread_self();
  seen->id = GetCurrentThreadId();
  seen->lastError = GetLastError();
  SetLastError(1234);
  seen->ran = true;
  return 7;
}

// Runs Record to its end on a new thread, and waits until that thread is kept.
void KeepOneEndedThread(Seen* seen) {
  HANDLE one = CreateThread(nullptr, 0, Record, seen, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(one, INFINITE), WAIT_OBJECT_0);
  CloseHandle(one);
  AwaitParked(1);
}

// Runs Record on a new thread object once a thread is parked; the first's pthread must take it.
TEST(ThreadTest, AKeptThreadRunsTheNextFunctionAsANewThread) {
  win32::EndParkedThreadsForTest();
  Seen first;
  DWORD firstId = 0;
  HANDLE one = CreateThread(nullptr, 0, Record, &first, 0, &firstId);
  ASSERT_EQ(WaitForSingleObject(one, INFINITE), WAIT_OBJECT_0);
  AwaitParked(1);
#if defined(__x86_64__)
  ASSERT_EQ(win32::ParkedThreadCountForTest(), 1u) << "the ended thread was not kept";
#endif
  Seen second;
  DWORD secondId = 0;
  HANDLE two = CreateThread(nullptr, 0, Record, &second, 0, &secondId);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(two, one);
  ASSERT_EQ(WaitForSingleObject(two, INFINITE), WAIT_OBJECT_0);
#if defined(__x86_64__)
  EXPECT_TRUE(pthread_equal(first.self, second.self)) << "not run on the kept thread";
#endif
  EXPECT_EQ(first.id, firstId);
  EXPECT_EQ(second.id, secondId);
  EXPECT_NE(secondId, firstId) << "a kept thread takes the new thread's id";
  EXPECT_EQ(second.lastError, static_cast<DWORD>(ERROR_SUCCESS)) << "the last error was kept";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(one, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(GetExitCodeThread(two, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(WaitForSingleObject(one, 0), WAIT_OBJECT_0) << "the first handle stays signalled";
  CloseHandle(one);
  CloseHandle(two);
}

// A per-thread state whose reset found no room among the hooks: no thread is kept any more, so
// that state can never reach the next function.
void OverflowScenario() {
  for (int i = 0; i < 40; ++i) win32::RegisterThreadResetHook([] {});
  Seen first;
  HANDLE one = CreateThread(nullptr, 0, Record, &first, 0, nullptr);
  if (WaitForSingleObject(one, INFINITE) != WAIT_OBJECT_0) std::_Exit(2);
  Sleep(50);
  std::_Exit(win32::ParkedThreadCountForTest() == 0 ? 0 : 1);
}

TEST(ThreadTest, NoThreadIsKeptOnceAResetHookFoundNoRoom) {
  // The hooks stay registered for the rest of the process: a new run of this program takes them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OverflowScenario(), ::testing::ExitedWithCode(0), "");
}

// A suspended start on a kept thread waits for ResumeThread, and a terminate (with or without a
// resume after it) ends the start with the code given, as on a new thread.
TEST(ThreadTest, ASuspendedStartOnAKeptThreadWaitsForResume) {
  enum Case { kResumed, kTerminatedThenResumed, kTerminatedOnly };
  for (Case c : {kResumed, kTerminatedThenResumed, kTerminatedOnly}) {
    SCOPED_TRACE(c);
    const bool terminate = c != kResumed;
    win32::EndParkedThreadsForTest();
    Seen first;
    KeepOneEndedThread(&first);

    Seen second;
    HANDLE two = CreateThread(nullptr, 0, Record, &second, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(WaitForSingleObject(two, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(second.ran.load()) << "ran before ResumeThread";
    if (terminate) {
      EXPECT_TRUE(TerminateThread(two, 99));
    }
    if (c != kTerminatedOnly) {
      EXPECT_EQ(ResumeThread(two), 1u);
    }
    ASSERT_EQ(WaitForSingleObject(two, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(second.ran.load(), !terminate);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(two, &code));
    EXPECT_EQ(code, terminate ? 99u : 7u);
    CloseHandle(two);
  }
}

// Spins without waiting through the layer (a wait there would post the held wakes) until
// `ran` is set, 5 s at most.
bool RanWithoutAWait(const std::atomic<bool>& ran) {
  for (int i = 0; i < 5000 && !ran.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ran.load();
}

// A resumed start runs on a thread that finishes its function meanwhile, in place of the parked
// thread it was given, and the ninth start held at once has the oldest woken: neither waits for
// the resuming thread to block.
TEST(ThreadTest, ResumedStartsRunWithoutTheResumerWaiting) {
  win32::EndParkedThreadsForTest();
  Gate gate;
  HANDLE busy = CreateThread(nullptr, 0, WaitForRelease, &gate, 0, nullptr);
  while (gate.idInside.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Seen kept;
  KeepOneEndedThread(&kept);

  Seen second;
  HANDLE two = CreateThread(nullptr, 0, Record, &second, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(ResumeThread(two), 1u);
  SetEvent(gate.release);
  ASSERT_TRUE(RanWithoutAWait(second.ran)) << "the finishing thread did not take the start";
#if defined(__x86_64__)
  EXPECT_FALSE(pthread_equal(second.self, kept.self)) << "ran on the parked thread";
#endif
  ASSERT_EQ(WaitForSingleObject(two, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(two, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(two);
  ASSERT_EQ(WaitForSingleObject(busy, INFINITE), WAIT_OBJECT_0);
  CloseHandle(busy);

  constexpr int kStarts = 9;
  win32::EndParkedThreadsForTest();
  {
    Gate hold;
    HANDLE holders[kStarts];
    for (HANDLE& holder : holders) {
      holder = CreateThread(nullptr, 0, WaitForRelease, &hold, 0, nullptr);
    }
    SetEvent(hold.release);
    for (HANDLE holder : holders) {
      ASSERT_EQ(WaitForSingleObject(holder, INFINITE), WAIT_OBJECT_0);
      CloseHandle(holder);
    }
  }
  AwaitParked(kStarts);
  Seen starts[kStarts];
  HANDLE handles[kStarts];
  for (int i = 0; i < kStarts; ++i) {
    handles[i] = CreateThread(nullptr, 0, Record, &starts[i], CREATE_SUSPENDED, nullptr);
    ASSERT_NE(handles[i], nullptr);
    ResumeThread(handles[i]);
  }
  EXPECT_TRUE(RanWithoutAWait(starts[0].ran)) << "the oldest held start was not woken";
  for (int i = 0; i < kStarts; ++i) {
    EXPECT_EQ(WaitForSingleObject(handles[i], 5000), WAIT_OBJECT_0) << "start " << i;
    CloseHandle(handles[i]);
  }
}

// Starts one right after another, from two starting threads at once, mostly land on a kept
// thread that has just ended and waits for its next function: each function runs once,
// a suspended one only after its resume, a terminated one never, and each exit code is its own.
DWORD CountRun(void* p) {
  static_cast<std::atomic<int>*>(p)->fetch_add(1);
  return 5;
}

TEST(ThreadTest, StartsInQuickSuccessionRunEachFunctionOnce) {
  constexpr int kStarts = 1500;
  auto starter = [](std::vector<std::atomic<int>>* runs, std::atomic<int>* failures) {
    for (int i = 0; i < kStarts; ++i) {
      const int kind = i % 3;  // 0 at once, 1 suspended then resumed, 2 suspended then ended
      HANDLE thread = CreateThread(nullptr, 0, CountRun, &(*runs)[i],
                                   kind == 0 ? 0 : CREATE_SUSPENDED, nullptr);
      if (thread == nullptr) {
        failures->fetch_add(1);
        continue;
      }
      if (kind == 1) ResumeThread(thread);
      if (kind == 2) TerminateThread(thread, 9);
      DWORD code = 0;
      if (WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &code) ||
          code != (kind == 2 ? 9u : 5u)) {
        failures->fetch_add(1);
      }
      CloseHandle(thread);
    }
  };
  std::vector<std::atomic<int>> runsA(kStarts), runsB(kStarts);
  std::atomic<int> failures{0};
  std::thread a(starter, &runsA, &failures), b(starter, &runsB, &failures);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto* runs : {&runsA, &runsB}) {
    for (int i = 0; i < kStarts; ++i) {
      ASSERT_EQ((*runs)[i].load(), i % 3 == 2 ? 0 : 1) << "start " << i;
    }
  }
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
