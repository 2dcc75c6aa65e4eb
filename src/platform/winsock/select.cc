// select over the socket table's Wait (poll underneath): the three WinSock sets are merged into
// one item per socket, and each set is cut down to its ready sockets afterwards.
#include <algorithm>
#include <climits>
#include <cstddef>

#include "platform/winsock/socket_table.h"
#include "platform/winsock/stack_or_heap.h"
#include "platform/winsock/winsock.h"

namespace {

// The sockets one set may bring, for the room of the merged list (an oversized set is refused by
// Collect).
std::size_t SocketsIn(const fd_set* set) {
  return set ? std::min<std::size_t>(set->fd_count, FD_SETSIZE) : 0;
}

// Adds the sockets of one set to the `*count` items, each socket once, marking what to wait for on
// each.
bool Collect(const fd_set* set, bool winsock::WaitItem::*wanted, winsock::WaitItem* items,
             int* count) {
  if (!set) return true;
  if (set->fd_count > FD_SETSIZE) return false;
  for (unsigned i = 0; i < set->fd_count; ++i) {
    SOCKET s = set->fd_array[i];
    auto same = [s](const winsock::WaitItem& item) { return item.socket == s; };
    winsock::WaitItem* it = std::find_if(items, items + *count, same);
    if (it == items + *count) items[(*count)++] = winsock::WaitItem{s};
    it->*wanted = true;
  }
  return true;
}

// Keeps in a set the sockets found ready for it, in their order.
void Reduce(fd_set* set, bool winsock::WaitItem::*found, const winsock::WaitItem* items,
            int count) {
  if (!set) return;
  unsigned kept = 0;
  for (unsigned i = 0; i < set->fd_count; ++i) {
    SOCKET s = set->fd_array[i];
    for (const winsock::WaitItem* item = items; item != items + count; ++item) {
      if (item->socket == s && item->*found) {
        set->fd_array[kept++] = s;
        break;
      }
    }
  }
  set->fd_count = kept;
}

}  // namespace

int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
  if (!winsock::RequireStartup()) return SOCKET_ERROR;
  // A connection's wait or an accept loop's needs no heap.
  winsock::StackOrHeap<winsock::WaitItem, 8> room(SocketsIn(readfds) + SocketsIn(writefds) +
                                                  SocketsIn(exceptfds));
  winsock::WaitItem* items = room.data();
  int count = 0;
  if (!Collect(readfds, &winsock::WaitItem::read, items, &count) ||
      !Collect(writefds, &winsock::WaitItem::write, items, &count) ||
      !Collect(exceptfds, &winsock::WaitItem::except, items, &count)) {
    return winsock::Fail(WSAEINVAL);
  }
  int timeoutMs = -1;
  if (timeout) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return winsock::Fail(WSAEINVAL);
    // Rounded up, so that a wait of a few microseconds still waits rather than spins; a wait
    // beyond 24 days is cut to that.
    long long sec = std::min<long long>(timeout->tv_sec, INT_MAX / 1000);
    long long usec = std::min<long long>(timeout->tv_usec, INT_MAX);
    timeoutMs = static_cast<int>(std::min<long long>(sec * 1000 + (usec + 999) / 1000, INT_MAX));
  }
  int ready = winsock::Wait(items, count, timeoutMs);
  if (ready < 0) return SOCKET_ERROR;
  Reduce(readfds, &winsock::WaitItem::readable, items, count);
  Reduce(writefds, &winsock::WaitItem::writable, items, count);
  Reduce(exceptfds, &winsock::WaitItem::exceptional, items, count);
  return ready;
}
