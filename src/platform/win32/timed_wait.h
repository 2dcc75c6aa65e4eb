// Timed waits on condition variables, in milliseconds: the C++ library's clocks stay inside the
// platform layer, while the system's code keeps its own mutexes and condition variables.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/win32/win_types.h"

namespace win32 {

// Waits on `condition` until `done` holds (true) or `ms` milliseconds passed without it (false).
template <class Predicate>
bool WaitForMs(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, DWORD ms,
               Predicate done) {
  return condition.wait_for(lock, std::chrono::milliseconds(ms), std::move(done));
}

}  // namespace win32
