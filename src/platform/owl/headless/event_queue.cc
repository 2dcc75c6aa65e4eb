// The headless queue: posted work, quit, timers and the two kinds of loop.
#include "platform/owl/headless/event_queue.h"

#include <algorithm>

namespace owl::headless {

void EventQueue::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.push_back(std::move(work));
  }
  // Notifying after the lock is released lets the woken loop take the mutex at once.
  wake_.notify_one();
}

void EventQueue::Quit(int status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    quitStatus_ = status;
  }
  wake_.notify_one();
}

// Moves the oldest item out under the lock and leaves running it to the caller, so work can itself
// call Post or Quit without deadlock. An empty function means there was nothing to do.
std::function<void()> EventQueue::TakeWork() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (work_.empty()) return nullptr;
  std::function<void()> work = std::move(work_.front());
  work_.pop_front();
  return work;
}

bool EventQueue::QuitPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return quit_;
}

EventQueue::Clock::time_point EventQueue::Now() const { return virtualTime_ ? virtualNow_ : Clock::now(); }

int EventQueue::StartTimer(UINT milliseconds, std::function<void()> fire) {
  // Win32 runs no timer faster than every 10 ms.
  auto period = std::chrono::milliseconds(std::max<UINT>(milliseconds, 10));
  int id = nextTimer_++;
  timers_.push_back(Timer{id, period, Now() + period, std::move(fire)});
  return id;
}

void EventQueue::StopTimer(int timer) {
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [timer](const Timer& t) { return t.id == timer; }),
                timers_.end());
}

bool EventQueue::FireDueTimer(bool jump) {
  if (timers_.empty()) return false;
  auto earliest = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
  // With the virtual clock at 100 ms and the earliest timer due at 250 ms, the clock moves to 250
  // and that timer fires. It is not moved back for an overdue timer.
  if (virtualTime_ && jump && earliest->due > virtualNow_) virtualNow_ = earliest->due;
  if (earliest->due > Now()) return false;
  // Set before the call, because the handler may change timers_ and invalidate the iterator. It
  // counts from now, so missed ticks aren't made up: a 50 ms timer due at 100 but fired at 180 is
  // next due at 230.
  earliest->due = Now() + earliest->period;
  // The handler may stop or start timers: call a copy.
  std::function<void()> fire = earliest->fire;
  fire();
  return true;
}

int EventQueue::Run(const std::function<bool()>& idle) {
  for (;;) {
    if (std::function<void()> work = TakeWork()) {
      work();
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) {
        // Consuming the request lets Run be called again later.
        quit_ = false;
        return quitStatus_;
      }
    }
    if (idle && idle()) continue;
    if (FireDueTimer(true)) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested under the mutex, so work posted since TakeWork came back empty is seen and its
    // wake-up isn't lost.
    auto ready = [this] { return !work_.empty() || quit_; };
    if (timers_.empty() || virtualTime_) {
      // In virtual time a timer would have been fired above; only other threads can wake us.
      wake_.wait(lock, ready);
    } else {
      auto due = std::min_element(timers_.begin(), timers_.end(),
                                  [](const Timer& a, const Timer& b) { return a.due < b.due; })->due;
      // A timeout needs no handling here: the next round finds the timer due and fires it.
      wake_.wait_until(lock, due, ready);
    }
  }
}

bool EventQueue::RunNested(const std::function<bool()>& done, const std::function<bool()>& idle) {
  for (;;) {
    if (done()) return true;
    if (std::function<void()> work = TakeWork()) {
      work();
      continue;
    }
    // Only looks at the flag, so the enclosing Run still finds the quit and returns its status.
    if (QuitPending()) return false;
    if (idle && idle()) continue;
    return true;
  }
}

void EventQueue::RunPending() {
  while (std::function<void()> work = TakeWork()) work();
}

}  // namespace owl::headless
