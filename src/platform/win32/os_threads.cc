// Threads, waits, the clock and random numbers of the exported layer.
#include "platform/win32/os_threads.h"

#include <mutex>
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
  // One source for the process, under a lock: a source per thread would put its 5 KB record in
  // every thread's storage, connection threads' included, which never ask for a number.
  // Never destroyed: a library's thread may still ask while the process exits.
  static auto* mutex = new std::mutex;
  static auto* device = new std::random_device;
  std::lock_guard<std::mutex> lock(*mutex);
  return (static_cast<std::uint64_t>((*device)()) << 32) ^ (*device)();
}

}  // namespace win32::os
