// A file of the system's own code that reaches the C++ library's clock and its timed waits; a
// comment that names std::thread does not count.
#include <condition_variable>
#include <mutex>

bool WaitALittle(std::condition_variable& changed, std::unique_lock<std::mutex>& lock) {
  const auto started = std::chrono::steady_clock::now();
  (void)started;
  return changed.wait_for(lock, std::chrono::milliseconds(5), [] { return true; });
}
