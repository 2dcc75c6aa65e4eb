// BriefLock's sleep and wake-up on a futex.
#include "platform/win32/brief_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "platform/win32/cpu_relax.h"

namespace win32 {
namespace {

// How often a lock that finds the holder at work looks again before it sleeps: about a
// microsecond, longer than the sections this lock is for.
constexpr int kSpinTries = 32;

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                 nullptr, nullptr, 0);
}

}  // namespace

void BriefLock::LockSlowly() {
  for (int i = 0; i < kSpinTries; ++i) {
    CpuRelax();
    std::uint32_t free = kFree;
    if (state_.load(std::memory_order_relaxed) == kFree &&
        state_.compare_exchange_weak(free, kHeld, std::memory_order_acquire)) {
      return;
    }
  }
  // Marked as slept on before the sleep, so that the release wakes; a thread that takes the
  // lock this way keeps the mark, since others may still sleep.
  while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
    Futex(&state_, FUTEX_WAIT, kHeldWithSleepers);
  }
}

void BriefLock::WakeAll() { Futex(&state_, FUTEX_WAKE, INT_MAX); }

}  // namespace win32
