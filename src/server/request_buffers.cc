// Request buffers kept between requests.
#include "server/request_buffers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/win32/file_mapping.h"
#include "platform/win32/thread.h"

namespace server {
namespace {

// The fewest buffers kept whatever the caller's bound.
constexpr std::size_t kKeptBuffersMin = 64;

// The kept buffers in shards by CPU, each with its own lock: every request takes a buffer and
// gives it back, and with a thousand connection threads one lock for all would often be held by
// a thread the scheduler has just preempted, with the others asleep behind it. A thread starts
// at its CPU's shard and looks further only when that one has no buffer (or no room).
constexpr std::size_t kShards = 16;

struct alignas(64) Shard {
  std::mutex mutex;
  std::vector<RequestBuffer> buffers;
};

std::array<Shard, kShards>& Shards() {
  // Never destroyed: threads may return buffers at exit.
  static auto* shards = new std::array<Shard, kShards>;
  return *shards;
}

std::size_t HomeShard() { return GetCurrentProcessorNumber() % kShards; }

void Unmap(const RequestBuffer& buffer) {
  if (buffer.view != nullptr) UnmapViewOfFile(buffer.view);
  if (buffer.mapping != nullptr) CloseHandle(buffer.mapping);
}

// A kept buffer of `size` from one shard; the shard's buffers of another size (kept before a
// restart with another InBufSize, never to be taken again) go to `stale`.
bool TakeFrom(Shard& shard, DWORD size, RequestBuffer* buffer, std::vector<RequestBuffer>* stale) {
  std::lock_guard<std::mutex> lock(shard.mutex);
  std::vector<RequestBuffer>& buffers = shard.buffers;
  // From the end: the last given back is the likeliest to be still in the caches, and its
  // removal moves little.
  auto it = std::find_if(buffers.rbegin(), buffers.rend(),
                         [size](const RequestBuffer& b) { return b.size == size; });
  if (it != buffers.rend()) {
    *buffer = *it;
    buffers.erase(std::next(it).base());
    return true;
  }
  stale->insert(stale->end(), buffers.begin(), buffers.end());
  buffers.clear();
  return false;
}

}  // namespace

bool TakeRequestBuffer(DWORD size, RequestBuffer* buffer) {
  std::vector<RequestBuffer> stale;
  std::array<Shard, kShards>& shards = Shards();
  const std::size_t home = HomeShard();
  bool found = false;
  for (std::size_t i = 0; i < kShards && !found; ++i) {
    found = TakeFrom(shards[(home + i) % kShards], size, buffer, &stale);
  }
  for (const RequestBuffer& old : stale) Unmap(old);
  if (found) return true;  // zeroed as it was given back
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
  const std::size_t perShard = (std::max(keptMax, kKeptBuffersMin) + kShards - 1) / kShards;
  std::array<Shard, kShards>& shards = Shards();
  const std::size_t home = HomeShard();
  for (std::size_t i = 0; i < kShards; ++i) {
    Shard& shard = shards[(home + i) % kShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    if (shard.buffers.size() < perShard) {
      shard.buffers.push_back(buffer);
      return;
    }
  }
  Unmap(buffer);
}

}  // namespace server
