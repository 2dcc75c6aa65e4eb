// Thread stacks kept for the next threads: the stacks of ended threads wait until their thread
// can be joined, are zeroed, and are handed to the next CreateThread.
#include "platform/win32/thread_stacks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win32/sys.h"

namespace win32 {
namespace {

// Stacks kept free at most (their untouched pages cost nothing).
constexpr std::size_t kKeptStacksMax = 256;
// A stack whose thread touched more than this is given back rather than zeroed on every reuse.
constexpr std::size_t kZeroedBytesMax = 256u << 10;

struct Ended {
  pthread_t thread;
  ThreadStack stack;
};

struct Stacks {
  std::mutex mutex;
  std::vector<Ended> ended;       // threads that have returned, perhaps not yet gone
  std::vector<ThreadStack> free;  // joined and zeroed
};

// Never destroyed: threads end while the process exits.
Stacks& TheStacks() {
  static auto* stacks = new Stacks;
  return *stacks;
}

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void Unmap(const ThreadStack& stack) {
  const std::size_t guard = PageSize();
  sys::calls.munmap(static_cast<char*>(stack.base) - guard, stack.size + guard);
}

// The process's page map entries of [base, base + pages * page size); false when it cannot be
// read.
constexpr std::uint64_t kPresent = 1ull << 63;
constexpr std::uint64_t kSwapped = 1ull << 62;

bool ReadPageMap(char* base, std::size_t pages, std::vector<std::uint64_t>* entries) {
  entries->assign(pages, 0);
  const int pageMap = sys::RobustOpen("/proc/self/pagemap", O_RDONLY | O_CLOEXEC, 0);
  if (pageMap < 0) return false;
  const auto offset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(base) / PageSize() *
                                         sizeof(std::uint64_t));
  const std::size_t bytes = pages * sizeof(std::uint64_t);
  const bool read =
      sys::calls.pread(pageMap, entries->data(), bytes, offset) == static_cast<ssize_t>(bytes);
  sys::RobustClose(pageMap);
  return read;
}

// Which pages of [base, base + pages * page size) a thread has touched: those in memory or in
// swap, by the process's page map; where that cannot be read, those in memory (mincore).
bool TouchedPages(char* base, std::size_t pages, std::vector<bool>* touched) {
  touched->assign(pages, false);
  std::vector<std::uint64_t> entries;
  if (ReadPageMap(base, pages, &entries)) {
    for (std::size_t i = 0; i < pages; ++i) {
      (*touched)[i] = (entries[i] & (kPresent | kSwapped)) != 0;
    }
    return true;
  }
  std::vector<unsigned char> resident(pages);
  if (mincore(base, pages * PageSize(), resident.data()) != 0) return false;
  for (std::size_t i = 0; i < pages; ++i) (*touched)[i] = (resident[i] & 1) != 0;
  return true;
}

// Zeroes the pages of the stack that its threads touched (the others are still the kernel's zero
// pages; writing them would only take memory). False, leaving the stack as it is, when that
// would mean more than kZeroedBytesMax bytes, or when the pages cannot be told.
bool Zero(const ThreadStack& stack) {
  const std::size_t page = PageSize();
  const std::size_t pages = stack.size / page;
  char* base = static_cast<char*>(stack.base);
  std::vector<bool> touched;
  if (!TouchedPages(base, pages, &touched)) return false;
  if (static_cast<std::size_t>(std::count(touched.begin(), touched.end(), true)) * page >
      kZeroedBytesMax) {
    return false;
  }
  for (std::size_t i = 0; i < pages;) {
    if (!touched[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < pages && touched[end]) ++end;
    std::memset(base + i * page, 0, (end - i) * page);
    i = end;
  }
  return true;
}

// Keeps zeroed stacks for the next threads, up to the bound; gives the rest back.
void Keep(std::vector<ThreadStack>& stacks) {
  std::vector<ThreadStack> surplus;
  {
    Stacks& all = TheStacks();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (const ThreadStack& stack : stacks) {
      if (all.free.size() < kKeptStacksMax) {
        all.free.push_back(stack);
      } else {
        surplus.push_back(stack);
      }
    }
  }
  for (const ThreadStack& stack : surplus) Unmap(stack);
}

}  // namespace

ThreadStack TakeThreadStack(std::size_t size) {
  Stacks& all = TheStacks();
  ThreadStack reused;
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    for (std::size_t i = 0; i < all.free.size(); ++i) {
      if (all.free[i].size != size) continue;
      ThreadStack stack = all.free[i];
      all.free[i] = all.free.back();
      all.free.pop_back();
      return stack;
    }
    // None free: the stack of an ended thread that is gone by now, zeroed here.
    for (std::size_t i = 0; i < all.ended.size(); ++i) {
      if (all.ended[i].stack.size != size || pthread_tryjoin_np(all.ended[i].thread, nullptr) != 0)
        continue;
      reused = all.ended[i].stack;
      all.ended[i] = all.ended.back();
      all.ended.pop_back();
      break;
    }
  }
  if (reused.base != nullptr) {
    if (Zero(reused)) return reused;
    Unmap(reused);
  }
  const std::size_t guard = PageSize();
  void* mapped = sys::calls.mmap(nullptr, size + guard, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return ThreadStack{};
  // An overflow meets the guard page instead of the memory below.
  if (mprotect(mapped, guard, PROT_NONE) != 0) {
    sys::calls.munmap(mapped, size + guard);
    return ThreadStack{};
  }
  return ThreadStack{static_cast<char*>(mapped) + guard, size};
}

void ReturnUnusedThreadStack(const ThreadStack& stack) {
  std::vector<ThreadStack> one{stack};
  Keep(one);
}

void ThreadStackEnding(pthread_t self, const ThreadStack& stack) {
  Stacks& all = TheStacks();
  std::vector<Ended> earlier;
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    earlier.swap(all.ended);
  }
  std::vector<Ended> running;
  std::vector<ThreadStack> zeroed;
  for (const Ended& ended : earlier) {
    if (pthread_tryjoin_np(ended.thread, nullptr) != 0) {
      running.push_back(ended);
    } else if (Zero(ended.stack)) {
      zeroed.push_back(ended.stack);
    } else {
      Unmap(ended.stack);
    }
  }
  Keep(zeroed);
  std::lock_guard<std::mutex> lock(all.mutex);
  all.ended.insert(all.ended.end(), running.begin(), running.end());
  all.ended.push_back(Ended{self, stack});
}

// Not inlined: the frame it keeps is the caller's and its own, and the page that holds the
// bytes just below its frame, where the system call's wrapper runs, stays as well.
__attribute__((noinline)) void DropStackBelowCaller(const ThreadStack& stack) {
  constexpr std::size_t kCallRoom = 512;
  char* const here = static_cast<char*>(__builtin_frame_address(0));
  char* const base = static_cast<char*>(stack.base);
  if (here <= base + kCallRoom || here > base + stack.size) return;
  const std::size_t drop = static_cast<std::size_t>(here - kCallRoom - base) / PageSize() * PageSize();
  if (drop > 0) madvise(base, drop, MADV_DONTNEED);
}

#if defined(__x86_64__)
// Inlined, never a call of its own below the frame that clears.
__attribute__((always_inline)) inline void zero(char* from, std::size_t bytes) {
  asm volatile("rep stosb" : "+D"(from), "+c"(bytes) : "a"(0) : "memory");
}

namespace {

// Drops the pages of [base, base + pages * page size), none of them in memory, that are in swap:
// the others were never touched and hold nothing. A madvise costs every CPU running the process
// a TLB flush, so it is made only where a page is swapped (none is while the system has no swap:
// turning swap off brings every page back), or for the whole range when the page map cannot be
// read. `noSwap` holds whether the system has no swap once a first stretch has asked: one look
// serves every stretch of the stack.
bool DropSwappedPages(char* base, std::size_t pages, std::optional<bool>& noSwap) {
  const std::size_t page = PageSize();
  if (!noSwap) {
    struct sysinfo system;
    noSwap = sysinfo(&system) == 0 && system.totalswap == 0;
  }
  if (*noSwap) return true;
  std::vector<std::uint64_t> entries;
  if (!ReadPageMap(base, pages, &entries)) return madvise(base, pages * page, MADV_DONTNEED) == 0;
  for (std::size_t i = 0; i < pages;) {
    if ((entries[i] & kSwapped) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < pages && (entries[end] & kSwapped) != 0) ++end;
    if (madvise(base + i * page, (end - i) * page, MADV_DONTNEED) != 0) return false;
    i = end;
  }
  return true;
}

}  // namespace

// Not inlined, so that the frame it clears below is its own, just under the caller's. Clears with
// rep stosb rather than memset: a call would put memset's own frame in the memory it clears.
__attribute__((noinline)) bool ClearStackBelowCaller(const ThreadStack& stack) {
  char* sp;
  asm volatile("mov %%rsp, %0" : "=r"(sp));
  // The 128 bytes below the stack pointer are this function's red zone.
  char* const top = sp - 128;
  char* const base = static_cast<char*>(stack.base);
  if (top <= base || top > base + stack.size) return false;
  const std::size_t page = PageSize();
  const std::size_t pages = static_cast<std::size_t>(top - base) / page;  // whole pages below top
  std::vector<unsigned char> resident(pages + 1);
  if (mincore(base, pages * page + 1, resident.data()) != 0) return false;
  std::optional<bool> noSwap;  // asked only if a stretch of pages is out of memory
  for (std::size_t i = 0; i < pages;) {
    const bool inMemory = (resident[i] & 1) != 0;
    std::size_t end = i;
    while (end < pages && ((resident[end] & 1) != 0) == inMemory) ++end;
    if (inMemory) {
      zero(base + i * page, (end - i) * page);
    } else if (!DropSwappedPages(base + i * page, end - i, noSwap)) {
      return false;
    }
    i = end;
  }
  zero(base + pages * page, static_cast<std::size_t>(top - (base + pages * page)));
  return true;
}
#else
bool ClearStackBelowCaller(const ThreadStack&) { return false; }
#endif

}  // namespace win32
