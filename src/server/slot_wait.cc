// The freed-slot count and its wake-up: a mutex and a condition shared by every accept loop.
#include "server/slot_wait.h"

#include <condition_variable>
#include <mutex>

#include "platform/win32/timed_wait.h"

namespace server {
namespace {

struct FreedSlots {
  std::mutex mutex;
  std::condition_variable freed;
  std::uint64_t count = 0;
};

// Never destroyed: a connection thread may free its slot while the process exits.
FreedSlots& Freed() {
  static FreedSlots* freed = new FreedSlots;
  return *freed;
}

}  // namespace

std::uint64_t SlotsFreed() {
  FreedSlots& f = Freed();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.count;
}

void NoteSlotFreed() {
  FreedSlots& f = Freed();
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    ++f.count;
  }
  f.freed.notify_all();
}

void WaitForFreedSlot(std::uint64_t seen, DWORD milliseconds) {
  FreedSlots& f = Freed();
  std::unique_lock<std::mutex> lock(f.mutex);
  win32::WaitForMs(f.freed, lock, milliseconds, [&] { return f.count != seen; });
}

}  // namespace server
