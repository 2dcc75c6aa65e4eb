// CRITICAL_SECTION over std::recursive_mutex. Using a section that was never initialised (or was
// deleted) stops the program with bad_optional_access instead of corrupting memory.
#include "platform/win32/critical_section.h"

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->mutex.emplace(); }

void DeleteCriticalSection(CRITICAL_SECTION* section) { section->mutex.reset(); }

void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.value().lock(); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  return section->mutex.value().try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.value().unlock(); }
