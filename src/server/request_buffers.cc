// Request buffers kept between requests.
#include "server/request_buffers.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/win32/file_mapping.h"

namespace server {
namespace {

// The fewest buffers kept whatever the caller's bound.
constexpr std::size_t kKeptBuffersMin = 64;

struct KeptBuffers {
  std::mutex mutex;
  std::vector<RequestBuffer> buffers;
};

KeptBuffers& Kept() {
  static auto* kept = new KeptBuffers;  // never destroyed: threads may return buffers at exit
  return *kept;
}

void Unmap(const RequestBuffer& buffer) {
  if (buffer.view != nullptr) UnmapViewOfFile(buffer.view);
  if (buffer.mapping != nullptr) CloseHandle(buffer.mapping);
}

}  // namespace

bool TakeRequestBuffer(DWORD size, RequestBuffer* buffer) {
  std::vector<RequestBuffer> stale;
  {
    KeptBuffers& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    // From the end: the last given back is the likeliest to be still in the caches, and its
    // removal moves little.
    auto it = std::find_if(kept.buffers.rbegin(), kept.buffers.rend(),
                           [size](const RequestBuffer& b) { return b.size == size; });
    if (it != kept.buffers.rend()) {
      *buffer = *it;
      kept.buffers.erase(std::next(it).base());
    } else {
      // The buffer size changed (a restart with another InBufSize): the kept ones of the old size
      // would never be taken again.
      *buffer = RequestBuffer();
      stale.swap(kept.buffers);
    }
  }
  for (const RequestBuffer& old : stale) Unmap(old);
  if (buffer->view != nullptr) return true;  // zeroed as it was given back
  HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  *buffer = RequestBuffer{mapping, static_cast<char*>(view), size};
  return true;
}

void ReturnRequestBuffer(const RequestBuffer& buffer, std::size_t used, std::size_t keptMax) {
  if (buffer.view == nullptr) return;
  // Nothing of an earlier request may reach the next; the rest is still as the mapping was made.
  std::memset(buffer.view, 0, std::min<std::size_t>(used, buffer.size));
  {
    KeptBuffers& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.buffers.size() < std::max(keptMax, kKeptBuffersMin)) {
      kept.buffers.push_back(buffer);
      return;
    }
  }
  Unmap(buffer);
}

}  // namespace server
