// Paging-file mappings over shared anonymous memory, and the table of live views.
#include "platform/win32/file_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/win32/kernel_object.h"
#include "platform/win32/sys.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// Each mapping object owns one shared anonymous region, and a view is a second mapping of its
// pages at another address, so destroying the object unmaps the base and leaves views usable.
// MapViewOfFile records a view's length under its start address, and UnmapViewOfFile takes it back
// from there, since munmap needs a length that its caller does not pass.
class FileMapping : public KernelObject {
 public:
  FileMapping(void* base, std::size_t size) : base(base), size(size) {}
  ~FileMapping() override { sys::calls.munmap(base, size); }
  void* const base;
  const std::size_t size;
};

struct Views {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::size_t> lengths;
};

Views& LiveViews() {
  static auto* views = new Views;  // never destroyed: threads may unmap while the process exits
  return *views;
}

DWORD ErrorOfMmap(int err) { return err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(err); }

}  // namespace
}  // namespace win32

HANDLE CreateFileMapping(HANDLE file, const SECURITY_ATTRIBUTES*, DWORD, DWORD maximumSizeHigh,
                         DWORD maximumSizeLow, const char* name) {
  if (file != INVALID_HANDLE_VALUE || name != nullptr) {
    return win32::Fail(ERROR_NOT_SUPPORTED, nullptr);
  }
  // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 0x1000
  // give 0x100001000.
  std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (size == 0) return win32::Fail(ERROR_INVALID_PARAMETER, nullptr);
  // MAP_SHARED is what lets later views see the same pages; a private mapping could not be
  // duplicated that way.
  void* base = win32::sys::calls.mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return win32::Fail(win32::ErrorOfMmap(errno), nullptr);
  return win32::RegisterHandle(std::make_shared<win32::FileMapping>(base, size));
}

void* MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto object = win32::LookupHandleAs<win32::FileMapping>(mapping);
  if (!object) return nullptr;
  std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  if (offset % page != 0) return win32::Fail(ERROR_MAPPED_ALIGNMENT, nullptr);
  // Testing the offset first keeps the subtraction from wrapping, and comparing with the remainder
  // avoids an overflowing offset + bytes. With size 0x3000 and offset 0x1000, 0x2000 bytes pass
  // and 0x2001 fail.
  if (offset >= object->size || bytes > object->size - offset) {
    return win32::Fail(ERROR_ACCESS_DENIED, nullptr);
  }
  std::size_t length = bytes == 0 ? object->size - offset : bytes;
  void* view = win32::sys::calls.mremap(static_cast<char*>(object->base) + offset, 0, length,
                                        MREMAP_MAYMOVE);
  if (view == MAP_FAILED) return win32::Fail(win32::ErrorOfMmap(errno), nullptr);
  win32::Views& views = win32::LiveViews();
  std::lock_guard<std::mutex> lock(views.mutex);
  views.lengths[reinterpret_cast<std::uintptr_t>(view)] = length;
  return view;
}

BOOL UnmapViewOfFile(const void* view) {
  win32::Views& views = win32::LiveViews();
  std::size_t length;
  {
    std::lock_guard<std::mutex> lock(views.mutex);
    auto it = views.lengths.find(reinterpret_cast<std::uintptr_t>(view));
    if (it == views.lengths.end()) return win32::Fail(ERROR_INVALID_ADDRESS, FALSE);
    length = it->second;
    // Erased before the munmap: once the range is free, another thread's new view may land on this
    // address, and a later erase would drop its entry.
    views.lengths.erase(it);
  }
  win32::sys::calls.munmap(const_cast<void*>(view), length);
  return TRUE;
}
