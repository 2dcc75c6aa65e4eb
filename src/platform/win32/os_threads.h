// Threads, waits, a monotonic clock and random numbers for the libraries the program loads at
// run time, which link none of our code and so reach these only through the calls the program
// exports (exported_layer.list), as they reach files through os_files.h.
// Linux: the C++ run-time's threads (pthread_create), the layer's clock (clock_gettime,
// nanosleep) and its random source (getrandom).
#pragma once

#include <cstdint>
#include <functional>

namespace win32::os {

struct ThreadRecord;
using Thread = ThreadRecord*;

// A new thread running `work`; null when none could be started.
Thread StartThread(std::function<void()> work);
// Waits until the thread's work has returned, then frees the thread.
void JoinThread(Thread thread);

// Waits at least `ms` milliseconds by the real clock.
void SleepMs(unsigned ms);
// Milliseconds since an arbitrary start, never going back.
std::int64_t MonotonicMs();

// A number from the system's source of random bytes.
std::uint64_t RandomNumber();

}  // namespace win32::os
