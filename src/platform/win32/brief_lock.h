// A lock for sections of a few instructions that many threads take in turn: a table's part that
// every open of one document enters, a pool's list. Its release wakes every thread asleep on it,
// where a mutex wakes one. With far more runnable threads than CPUs, a woken thread runs only
// when the scheduler reaches it again, and the threads queued behind a holder the scheduler had
// preempted would get a mutex one per round of the scheduler, a second and more for the last of
// them; woken together they take this lock in the same round. Not recursive; meets Lockable, for
// std::lock_guard and std::unique_lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace win32 {

class BriefLock {
 public:
  BriefLock() = default;
  BriefLock(const BriefLock&) = delete;
  BriefLock& operator=(const BriefLock&) = delete;

  void lock() {
    std::uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire)) LockSlowly();
  }
  bool try_lock() {
    std::uint32_t free = kFree;
    return state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) WakeAll();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kHeldWithSleepers = 2;  // a thread may sleep on the lock

  void LockSlowly();
  void WakeAll();

  std::atomic<std::uint32_t> state_{kFree};
};

}  // namespace win32
