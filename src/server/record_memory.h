// The memory of connection records. The accept loop makes a record for every connection and the
// connection's own thread deletes it. A block of a record's size is too large for malloc's
// per-thread cache, so each new record took the lock of the accept loop's arena and had malloc
// merge the arena's small free chunks first, on the one thread that takes every connection.
// Blocks given back here go to the next record instead, without a lock.
#pragma once

namespace server {

// A block for a ClientConnection: one given back before when there is one, else from operator
// new (which throws std::bad_alloc when there is no memory).
void* TakeRecordBlock();
// Keeps a block of TakeRecordBlock for the next record while fewer than a bound are kept; else
// hands it to operator delete.
void GiveRecordBlock(void* block) noexcept;

}  // namespace server
