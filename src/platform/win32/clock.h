// The process's one clock: GetTickCount and Sleep (Win32), the wall clock behind GetLocalTime,
// and the seam through which tests replace all three (SetClockForTest with a ManualClock), so
// that retries, rotations by date and timers are tested without waiting.
// Linux: clock_gettime (CLOCK_MONOTONIC, CLOCK_REALTIME), nanosleep, sched_yield.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/win_types.h"

// Milliseconds since an arbitrary start; wraps after 49.7 days as on Win32.
DWORD GetTickCount();
// Sleep(0) gives up the rest of the time slice; otherwise waits at least `milliseconds`.
void Sleep(DWORD milliseconds);

namespace win32 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall clock, milliseconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t NowMs() = 0;
  // Monotonic milliseconds.
  virtual std::uint64_t TicksMs() = 0;
  virtual void SleepMs(DWORD milliseconds) = 0;
};

// The real clock.
Clock& SystemClock();
// The clock in use.
Clock& CurrentClock();
// Installs a clock for the calls above (nullptr: the real one again). The clock must outlive
// its use.
void SetClockForTest(Clock* clock);

// Seconds since 1970 by the clock in use (what time(nullptr) gives with the real one).
std::int64_t CurrentUnixTime();

// A clock that moves only when told to; Sleep moves it by the time slept and returns at once.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t nowMs = 0) : now_(nowMs) {}
  std::int64_t NowMs() override { return now_.load(); }
  std::uint64_t TicksMs() override { return static_cast<std::uint64_t>(ticks_.load()); }
  void SleepMs(DWORD milliseconds) override { Advance(milliseconds); }
  void Advance(std::int64_t milliseconds) {
    now_ += milliseconds;
    ticks_ += milliseconds;
  }
  void SetNowMs(std::int64_t nowMs) { now_ = nowMs; }

 private:
  std::atomic<std::int64_t> now_;
  std::atomic<std::int64_t> ticks_{0};
};

}  // namespace win32
