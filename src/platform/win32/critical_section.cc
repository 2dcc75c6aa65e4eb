// CRITICAL_SECTION over std::recursive_mutex. Using a section that was never initialised (or was
// deleted) stops the program with bad_optional_access instead of corrupting memory.
#include "platform/win32/critical_section.h"

#include <thread>

#include "platform/win32/cpu_relax.h"

namespace {

// How often an enter that finds the section held tries again before it sleeps: about 5 µs on
// current x86 CPUs, as long as a short hold (a slot taken by an accept), so that the holder's
// leave seldom has a sleeper to wake. Win32's sections spin too, and only with more than one CPU.
constexpr int kSpinTries = 200;

bool SpinsBeforeSleeping() {
  static const bool spins = std::thread::hardware_concurrency() > 1;
  return spins;
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->mutex.emplace(); }

void DeleteCriticalSection(CRITICAL_SECTION* section) { section->mutex.reset(); }

void EnterCriticalSection(CRITICAL_SECTION* section) {
  std::recursive_mutex& mutex = section->mutex.value();
  if (SpinsBeforeSleeping()) {
    for (int i = 0; i < kSpinTries; ++i) {
      if (mutex.try_lock()) return;
      win32::CpuRelax();
    }
  }
  mutex.lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  return section->mutex.value().try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.value().unlock(); }
