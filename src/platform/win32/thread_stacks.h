// The stacks of the threads CreateThread makes (internal to this library). A thread that ends on
// a stack of glibc's own gives the stack's pages back to the kernel, and the kernel then flushes
// the TLB of every CPU that runs the process: with a thread per connection, once per connection.
// These stacks are ours instead and are kept for the next threads: a stack is taken again only
// once its thread has been joined (the kernel is done with it) and its pages have been zeroed,
// so that a new thread finds nothing of an earlier one on its stack, as on a fresh stack.
// Linux: mmap with a guard page below the stack, /proc/self/pagemap (or mincore) for the pages a
// thread touched, pthread_tryjoin_np, munmap, madvise(MADV_DONTNEED).
#pragma once

#include <pthread.h>

#include <cstddef>

namespace win32 {

struct ThreadStack {
  void* base = nullptr;  // the lowest usable byte; the guard page lies below
  std::size_t size = 0;  // usable bytes
};

// A zeroed stack of `size` bytes (a multiple of the page size); empty when there is no memory.
ThreadStack TakeThreadStack(std::size_t size);
// Gives back a stack that no thread ran on (the thread's start failed).
void ReturnUnusedThreadStack(const ThreadStack& stack);
// Called by a joinable thread as the last thing it does, on that stack: the stack is taken again
// once the thread can be joined. Meanwhile the caller joins and zeroes the stacks of threads that
// ended before it, off the path of the thread that starts the next one.
void ThreadStackEnding(pthread_t self, const ThreadStack& stack);

// Run on `stack` by its own thread: drops the whole pages of the stack that lie more than a page
// below the caller's frame (their contents are gone; they come back as zeros).
void DropStackBelowCaller(const ThreadStack& stack);

// Whether a thread can clear its own stack below the running frame (ClearStackBelowCaller).
#if defined(__x86_64__)
inline constexpr bool kCanClearOwnStack = true;
#else
inline constexpr bool kCanClearOwnStack = false;
#endif
// Run on `stack` by its own thread: zeroes what earlier calls left below the caller's frame, so
// that a thread kept for the next function carries nothing of the last one into it. Pages in
// memory are cleared in place; the others are dropped (a page out in swap comes back as zeros).
// False where this cannot be done (then the thread must not be kept).
bool ClearStackBelowCaller(const ThreadStack& stack);

}  // namespace win32
