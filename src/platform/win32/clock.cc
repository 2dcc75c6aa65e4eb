// The real clock and the switch to a test clock.
#include "platform/win32/clock.h"

#include <cerrno>

#include "platform/win32/sys.h"
#include "platform/win32/thread.h"

namespace win32 {
namespace {

class RealClock : public Clock {
 public:
  std::int64_t NowMs() override {
    struct timespec ts;
    sys::calls.clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  std::uint64_t TicksMs() override {
    struct timespec ts;
    sys::calls.clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
  }
  void SleepMs(DWORD milliseconds) override {
    if (milliseconds == 0) {
      sys::calls.sched_yield();
      return;
    }
    struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000};
    // A signal handler must not cut a Sleep short: go on with the time that is left.
    while (sys::calls.nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

std::atomic<Clock*> testClock{nullptr};

}  // namespace

Clock& SystemClock() {
  static RealClock* clock = new RealClock;  // never destroyed: detached threads may still sleep
  return *clock;
}

Clock& CurrentClock() {
  Clock* clock = testClock.load();
  return clock != nullptr ? *clock : SystemClock();
}

void SetClockForTest(Clock* clock) {
  testClock.store(clock);
}

std::int64_t CurrentUnixTime() {
  std::int64_t ms = CurrentClock().NowMs();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace win32

DWORD GetTickCount() {
  return static_cast<DWORD>(win32::CurrentClock().TicksMs());
}

void Sleep(DWORD milliseconds) {
  win32::PostHeldWakes();
  win32::CurrentClock().SleepMs(milliseconds);
}
