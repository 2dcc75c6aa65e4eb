// The memory of the connections' request buffers: paging-file mappings that a connection gives
// back when its request is done and the next request, of this connection or another, takes again
// zeroed. Mapping and unmapping per request would stop every thread of the process for the
// address-space changes. A buffer given back is cleared as far as it was used, so that the next
// taker finds nothing of the previous client there, without writing the pages no one touched.
#pragma once

#include <cstddef>

#include "platform/win32/win_types.h"

namespace server {

struct RequestBuffer {
  HANDLE mapping = nullptr;
  char* view = nullptr;
  DWORD size = 0;
};

// A zero-filled buffer of `size` bytes: one given back before when there is one of that size,
// else a new mapping. False when the memory cannot be had.
bool TakeRequestBuffer(DWORD size, RequestBuffer* buffer);
// Keeps the buffer for the next taker, after zeroing its first `used` bytes (the only ones written
// since it was taken), while fewer than `keptMax` (at least 64) are kept; else unmaps it. A bound
// below the connections in a request at once would map and unmap under load, and every such
// change holds up the page faults of all threads.
void ReturnRequestBuffer(const RequestBuffer& buffer, std::size_t used, std::size_t keptMax);

}  // namespace server
