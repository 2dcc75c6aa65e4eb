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
// gives it back. A thread starts at its CPU's shard and goes on to the next when that one has no
// buffer (or no room), or when its lock is held: with a thousand connection threads the holder
// may be one the scheduler has just preempted, and the threads queued behind its lock would then
// get it one at a time, each only once the scheduler reaches it again, for seconds. Only when
// every shard passed over was held does a thread wait for their locks.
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

// A kept buffer of `size` from one shard, under its lock; the shard's buffers of another size
// (kept before a restart with another InBufSize, never to be taken again) go to `stale`.
bool TakeFrom(Shard& shard, DWORD size, RequestBuffer* buffer, std::vector<RequestBuffer>* stale) {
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

// Calls `work` on each shard under its lock, from the calling CPU's, until it returns true: first
// on the shards whose lock is free, then, if that found nothing and some were held, waiting for
// those. True when `work` did.
template <typename Work>
bool EachShard(Work work) {
  std::array<Shard, kShards>& shards = Shards();
  const std::size_t home = HomeShard();
  std::array<bool, kShards> held{};
  bool anyHeld = false;
  for (std::size_t i = 0; i < kShards; ++i) {
    const std::size_t at = (home + i) % kShards;
    std::unique_lock<std::mutex> lock(shards[at].mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
      held[at] = anyHeld = true;
      continue;
    }
    if (work(shards[at])) return true;
  }
  for (std::size_t i = 0; anyHeld && i < kShards; ++i) {
    const std::size_t at = (home + i) % kShards;
    if (!held[at]) continue;
    std::lock_guard<std::mutex> lock(shards[at].mutex);
    if (work(shards[at])) return true;
  }
  return false;
}

}  // namespace

bool TakeRequestBuffer(DWORD size, RequestBuffer* buffer) {
  std::vector<RequestBuffer> stale;
  const bool found =
      EachShard([&](Shard& shard) { return TakeFrom(shard, size, buffer, &stale); });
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
  const bool kept = EachShard([&](Shard& shard) {
    if (shard.buffers.size() >= perShard) return false;
    shard.buffers.push_back(buffer);
    return true;
  });
  if (kept) return;
  Unmap(buffer);
}

}  // namespace server
