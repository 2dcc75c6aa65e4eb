// Threads, waits, the clock and random numbers of the exported layer.
#include "platform/win32/os_threads.h"

#include <random>
#include <system_error>
#include <thread>

#include "platform/win32/clock.h"

namespace win32::os {

struct ThreadRecord {
  std::thread thread;
};

Thread StartThread(std::function<void()> work) {
  auto* record = new ThreadRecord;
  try {
    record->thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    delete record;
    return nullptr;
  }
  return record;
}

void JoinThread(Thread thread) {
  if (thread == nullptr) return;
  if (thread->thread.joinable()) thread->thread.join();
  delete thread;
}

void SleepMs(unsigned ms) { SystemClock().SleepMs(ms); }

std::int64_t MonotonicMs() { return static_cast<std::int64_t>(SystemClock().TicksMs()); }

std::uint64_t RandomNumber() {
  thread_local std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace win32::os
