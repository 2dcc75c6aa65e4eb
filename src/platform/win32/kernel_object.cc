// The handle table: handle value -> shared kernel object, in parts by value, each with a lock
// that lookups (every call on a handle, from every thread) share and registering and closing
// take alone; handles of different parts never wait for each other.
#include "platform/win32/kernel_object.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace win32 {
namespace {

struct HandleTable {
  struct Part {
    std::shared_mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  };
  static constexpr std::uintptr_t kParts = 64;
  std::array<Part, kParts> parts;
  // Multiples of 4 from 4, as Win32 hands them out; 2^62 handles before a wrap.
  std::atomic<std::uintptr_t> next{4};

  Part& PartOf(std::uintptr_t value) { return parts[(value / 4) % kParts]; }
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
  const std::uintptr_t value = table.next.fetch_add(4, std::memory_order_relaxed);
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
  return object->Wait(milliseconds);
}
