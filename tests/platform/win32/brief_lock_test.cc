// BriefLock: one holder at a time under contention, try_lock while held, and no thread left
// asleep once the holder lets go, whether the waiters spin or sleep.
#include "platform/win32/brief_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(BriefLockTest, OneHolderAtATimeUnderContention) {
  win32::BriefLock lock;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  long counter = 0;  // a plain variable: only the lock keeps the increments apart
  constexpr int kThreads = 12;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::unique_lock<win32::BriefLock> hold(lock, std::defer_lock);
        // Every other thread also tries without waiting, the way a caller that moves on does.
        if (t % 2 == 0 || !hold.try_lock()) hold.lock();
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

TEST(BriefLockTest, EveryThreadAsleepOnTheLockGetsItAfterTheRelease) {
  win32::BriefLock lock;
  for (int round = 0; round < 20; ++round) {
    lock.lock();
    EXPECT_FALSE(lock.try_lock());
    constexpr int kWaiters = 8;
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&] {
        std::lock_guard<win32::BriefLock> hold(lock);
        ++done;
      });
    }
    // Long past their spin: they sleep on the lock until the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 == 0 ? 20 : 1));
    EXPECT_EQ(done.load(), 0);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done.load() < kWaiters && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(done.load(), kWaiters) << "a waiter still sleeps after the release";
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
  }
}

}  // namespace
