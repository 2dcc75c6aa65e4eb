// Connection records' blocks, kept between records.
#include "server/record_memory.h"

#include <atomic>
#include <new>

#include "server/client_connection.h"

namespace server {
namespace {

static_assert(sizeof(ClientConnection) >= sizeof(void*));

// A kept block: its first bytes link it to the next.
struct KeptBlock {
  KeptBlock* next;
};

// Blocks any thread gave back, the newest first. A taker takes the whole list at once and keeps
// what it does not use for its next records: taking one block off a shared list would have to
// read the link of a block that another taker may have taken and reused meanwhile.
constexpr int kKeptMax = 256;
alignas(64) std::atomic<KeptBlock*> givenBack{nullptr};
alignas(64) std::atomic<int> givenBackCount{0};

// The blocks a thread took off the list and has not used yet; given to operator delete when the
// thread ends.
class TakenBlocks {
 public:
  TakenBlocks() = default;
  TakenBlocks(const TakenBlocks&) = delete;
  TakenBlocks& operator=(const TakenBlocks&) = delete;
  ~TakenBlocks() {
    while (KeptBlock* block = Pop()) ::operator delete(block);
  }

  KeptBlock* Pop() {
    KeptBlock* block = first_;
    if (block != nullptr) first_ = block->next;
    return block;
  }
  void Keep(KeptBlock* blocks) { first_ = blocks; }

 private:
  KeptBlock* first_ = nullptr;
};

thread_local TakenBlocks taken;

// AddressSanitizer finds a record used after its delete only when its memory goes back to it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

}  // namespace

void* TakeRecordBlock() {
  if (kKeepBlocks) {
    if (KeptBlock* block = taken.Pop()) return block;
    if (KeptBlock* all = givenBack.exchange(nullptr, std::memory_order_acquire)) {
      int count = 0;
      for (KeptBlock* block = all; block != nullptr; block = block->next) ++count;
      givenBackCount.fetch_sub(count, std::memory_order_relaxed);
      taken.Keep(all->next);
      return all;
    }
  }
  return ::operator new(sizeof(ClientConnection));
}

void GiveRecordBlock(void* memory) noexcept {
  if (kKeepBlocks) {
    if (givenBackCount.fetch_add(1, std::memory_order_relaxed) < kKeptMax) {
      auto* block = static_cast<KeptBlock*>(memory);
      block->next = givenBack.load(std::memory_order_relaxed);
      while (!givenBack.compare_exchange_weak(block->next, block, std::memory_order_release,
                                              std::memory_order_relaxed)) {
      }
      return;
    }
    givenBackCount.fetch_sub(1, std::memory_order_relaxed);
  }
  ::operator delete(memory);
}

}  // namespace server
