// The wait of an accept loop for a free connection slot: every release of a slot moves a count
// on and wakes the loops that wait, so that a loop with every slot busy searches again as soon
// as one is freed instead of at the end of its pause.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

namespace server {

// The count of slots freed so far; read before a search, so that a release between the search
// and the wait is not missed.
std::uint64_t SlotsFreed();
// Called after a slot has been set free (outside SlotLock).
void NoteSlotFreed();
// Waits until a slot has been freed since `seen` was read, at most `milliseconds`.
void WaitForFreedSlot(std::uint64_t seen, DWORD milliseconds);

}  // namespace server
