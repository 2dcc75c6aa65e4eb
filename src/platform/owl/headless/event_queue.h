// The headless message loop's queue: work posted from any thread (run in posting order), the
// quit request, and periodic timers on the steady clock or on a virtual clock that jumps to the
// next timer whenever the loop has nothing else to do (tests wait for no timer).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/owl/win_ui_types.h"

namespace owl::headless {

class EventQueue {
 public:
  explicit EventQueue(bool virtualTime) : virtualTime_(virtualTime) {}

  void Post(std::function<void()> work);  // any thread
  void Quit(int status);                  // any thread

  int StartTimer(UINT milliseconds, std::function<void()> fire);
  void StopTimer(int timer);

  // The main loop: posted work first, then the quit, then `idle` work (true when it did some),
  // then a due timer; waits when none of these is there. Returns the quit's status.
  int Run(const std::function<bool()>& idle);
  // A nested loop: posted work and idle work until done() or nothing can run now (timers do not
  // run here). False when it stopped for a quit, which stays pending for the outer loops.
  bool RunNested(const std::function<bool()>& done, const std::function<bool()>& idle);
  // Runs the posted work that is there, including what it posts.
  void RunPending();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    int id;
    Clock::duration period;
    Clock::time_point due;
    std::function<void()> fire;
  };

  std::function<void()> TakeWork();
  bool QuitPending();
  Clock::time_point Now() const;
  // Fires the earliest due timer; in virtual time, first moves the clock to it when `jump`.
  bool FireDueTimer(bool jump);

  const bool virtualTime_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool quit_ = false;
  int quitStatus_ = 0;
  // Timers belong to the UI thread; the virtual clock too.
  std::vector<Timer> timers_;
  int nextTimer_ = 1;
  Clock::time_point virtualNow_{};
};

}  // namespace owl::headless
