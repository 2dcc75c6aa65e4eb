// The handle table: handle value -> shared kernel object. Lookups, by every call on a handle
// from every thread, share the lock; registering and closing take it alone.
#include "platform/win32/kernel_object.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace win32 {
namespace {

struct HandleTable {
  std::shared_mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Multiples of 4 from 4, as Win32 hands them out; 2^62 handles before a wrap.
  std::uintptr_t next = 4;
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
  std::lock_guard<std::shared_mutex> lock(table.mutex);
  std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::shared_lock<std::shared_mutex> lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end()) return Fail(ERROR_INVALID_HANDLE, nullptr);
  return it->second;
}

std::size_t OpenHandleCount() {
  HandleTable& table = Table();
  std::shared_lock<std::shared_mutex> lock(table.mutex);
  return table.objects.size();
}

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<win32::KernelObject> object;
  {
    win32::HandleTable& table = win32::Table();
    std::lock_guard<std::shared_mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
    object = std::move(it->second);
    table.objects.erase(it);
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
