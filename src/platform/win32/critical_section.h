// CRITICAL_SECTION: a recursive lock, as Win32's is (the owner may enter again and must leave as
// often). Linux: std::recursive_mutex (pthread mutexes) held inside the record; an enter spins a
// moment before it sleeps.
#pragma once

#include <mutex>
#include <optional>

#include "platform/win32/win_types.h"

struct CRITICAL_SECTION {
  std::optional<std::recursive_mutex> mutex;  // engaged between Initialize and Delete
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

namespace win32 {

// Enters on construction and leaves on destruction.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* section) : section_(section) {
    EnterCriticalSection(section_);
  }
  ~CriticalSectionLock() { LeaveCriticalSection(section_); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace win32
