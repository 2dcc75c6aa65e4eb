// Request buffers kept between requests.
#include "server/request_buffers.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/file_mapping.h"

namespace server {
namespace {

// Enough for the connections of a busy moment; beyond them a buffer goes back to the system.
constexpr std::size_t kKeptBuffersMax = 64;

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
  {
    KeptBuffers& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    auto it = std::find_if(kept.buffers.begin(), kept.buffers.end(),
                           [size](const RequestBuffer& b) { return b.size == size; });
    if (it != kept.buffers.end()) {
      *buffer = *it;
      kept.buffers.erase(it);
    } else {
      *buffer = RequestBuffer();
    }
  }
  if (buffer->view != nullptr) {
    // Only what requests wrote needs zeroing: the rest is still as the mapping made it.
    std::memset(buffer->view, 0, std::min<std::size_t>(buffer->written, buffer->size));
    buffer->written = 0;
    return true;
  }
  HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  *buffer = RequestBuffer{mapping, static_cast<char*>(view), size, 0};
  return true;
}

void ReturnRequestBuffer(const RequestBuffer& buffer) {
  if (buffer.view == nullptr) return;
  {
    KeptBuffers& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.buffers.size() < kKeptBuffersMax) {
      kept.buffers.push_back(buffer);
      return;
    }
  }
  Unmap(buffer);
}

}  // namespace server
