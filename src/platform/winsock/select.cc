// select over the socket table's Wait (poll underneath): the three WinSock sets are merged into
// one item per socket, and each set is cut down to its ready sockets afterwards.
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "platform/winsock/socket_table.h"
#include "platform/winsock/winsock.h"

namespace {

// The sockets of one select, each once, with what to wait for on each: on the caller's stack
// while they are few (a connection's socket, a listener), in one vector once they are more.
class WaitList {
 public:
  winsock::WaitItem* begin() { return more_.empty() ? here_.data() : more_.data(); }
  winsock::WaitItem* end() { return begin() + count_; }
  const winsock::WaitItem* begin() const { return more_.empty() ? here_.data() : more_.data(); }
  const winsock::WaitItem* end() const { return begin() + count_; }
  int count() const { return static_cast<int>(count_); }

  winsock::WaitItem* Add(SOCKET s) {
    if (count_ == here_.size() && more_.empty()) more_.assign(here_.begin(), here_.end());
    ++count_;
    if (more_.empty()) return &(here_[count_ - 1] = winsock::WaitItem{s});
    return &more_.emplace_back(winsock::WaitItem{s});
  }

 private:
  std::array<winsock::WaitItem, 8> here_;
  std::vector<winsock::WaitItem> more_;  // all of them, once they outgrow `here_`
  std::size_t count_ = 0;
};

// Adds the sockets of one set to the list, marking what to wait for on each.
bool Collect(const fd_set* set, bool winsock::WaitItem::*wanted, WaitList* list) {
  if (!set) return true;
  if (set->fd_count > FD_SETSIZE) return false;
  for (unsigned i = 0; i < set->fd_count; ++i) {
    SOCKET s = set->fd_array[i];
    auto same = [s](const winsock::WaitItem& item) { return item.socket == s; };
    winsock::WaitItem* it = std::find_if(list->begin(), list->end(), same);
    if (it == list->end()) it = list->Add(s);
    it->*wanted = true;
  }
  return true;
}

// Keeps in a set the sockets found ready for it, in their order.
void Reduce(fd_set* set, bool winsock::WaitItem::*found, const WaitList& items) {
  if (!set) return;
  unsigned kept = 0;
  for (unsigned i = 0; i < set->fd_count; ++i) {
    SOCKET s = set->fd_array[i];
    for (const winsock::WaitItem& item : items) {
      if (item.socket == s && item.*found) {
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
  WaitList items;
  if (!Collect(readfds, &winsock::WaitItem::read, &items) ||
      !Collect(writefds, &winsock::WaitItem::write, &items) ||
      !Collect(exceptfds, &winsock::WaitItem::except, &items)) {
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
  int ready = winsock::Wait(items.begin(), items.count(), timeoutMs);
  if (ready < 0) return SOCKET_ERROR;
  Reduce(readfds, &winsock::WaitItem::readable, items);
  Reduce(writefds, &winsock::WaitItem::writable, items);
  Reduce(exceptfds, &winsock::WaitItem::exceptional, items);
  return ready;
}
