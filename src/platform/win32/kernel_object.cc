// The handle table: handle value -> shared kernel object, in parts by value, each with a lock
// that lookups (every call on a handle, from every thread) share and registering and closing
// take alone; handles of different parts never wait for each other. A thread takes its handle
// values a run at a time, and a run lies in one part: the handles one thread opens and closes in
// a row meet one lock and one map that its CPU still holds, not a line last written elsewhere.
#include "platform/win32/kernel_object.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/win32/thread.h"

namespace win32 {
namespace {

struct HandleTable {
  struct alignas(64) Part {
    std::shared_mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  };
  static constexpr std::uintptr_t kParts = 1024;
  // Handle values a thread takes at once; the values of one run share a part.
  static constexpr std::uintptr_t kRun = 64;
  std::array<Part, kParts> parts;
  // Multiples of 4, as Win32 hands them out: the first value of the next run to be taken, from
  // 4 * kRun (0 is no handle); 2^62 handles before a wrap.
  alignas(64) std::atomic<std::uintptr_t> next{4 * kRun};

  Part& PartOf(std::uintptr_t value) { return parts[(value / (4 * kRun)) % kParts]; }

  // A new handle value, never handed out before.
  std::uintptr_t NewValue() {
    thread_local std::uintptr_t value = 0;
    thread_local std::uintptr_t end = 0;
    if (value == end) {
      value = next.fetch_add(4 * kRun, std::memory_order_relaxed);
      end = value + 4 * kRun;
    }
    const std::uintptr_t taken = value;
    value += 4;
    return taken;
  }
};

// Never destroyed: detached threads may still close handles while the process exits.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

DWORD KernelObject::Wait(DWORD) { return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED); }

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  const std::uintptr_t value = table.NewValue();
  HandleTable::Part& part = table.PartOf(value);
  std::lock_guard<std::shared_mutex> lock(part.mutex);
  part.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  HandleTable::Part& part = Table().PartOf(value);
  std::shared_lock<std::shared_mutex> lock(part.mutex);
  auto it = part.objects.find(value);
  if (it == part.objects.end()) return Fail(ERROR_INVALID_HANDLE, nullptr);
  return it->second;
}

std::size_t OpenHandleCount() {
  std::size_t count = 0;
  for (HandleTable::Part& part : Table().parts) {
    std::shared_lock<std::shared_mutex> lock(part.mutex);
    count += part.objects.size();
  }
  return count;
}

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<win32::KernelObject> object;
  {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    win32::HandleTable::Part& part = win32::Table().PartOf(value);
    std::lock_guard<std::shared_mutex> lock(part.mutex);
    auto it = part.objects.find(value);
    if (it == part.objects.end()) return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
    object = std::move(it->second);
    part.objects.erase(it);
  }
  // The object's destructor (close of a descriptor, unlink of a lock) runs here, outside the
  // table's lock, unless a call on another thread still holds it.
  object.reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::shared_ptr<win32::KernelObject> object = win32::LookupHandle(handle);
  if (!object) return WAIT_FAILED;
  win32::PostHeldWakes();  // the thread waited for may be a start whose wake is held
  return object->Wait(milliseconds);
}
