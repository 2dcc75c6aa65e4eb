// The socket table and the socket operations over Linux descriptors: socket, bind, listen,
// accept4, connect, recv, send, shutdown, close, poll, setsockopt/getsockopt, fcntl and ioctl,
// all through sys.h. Sections: the table, registration, socket life, data, names and options,
// waiting.
#include "platform/winsock/socket_table.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/brief_lock.h"
#include "platform/win32/thread.h"
#include "platform/winsock/stack_or_heap.h"
#include "platform/winsock/sys.h"
#include "platform/winsock/wsa_errors.h"

namespace winsock {
namespace {

// ---- The table -------------------------------------------------------------------------------

// Numbers start away from the first descriptors, so that a socket number taken for a descriptor
// (or the reverse) shows in a test at once.
constexpr SOCKET kFirstSocket = 256;
// WinSock 1.1's SOMAXCONN, and what listen asks Linux for instead (Linux caps it at
// net.core.somaxconn).
constexpr int kWinsockSomaxconn = 5;
constexpr int kLinuxSomaxconn = 4096;

// A connection that a select took off a listener's queue to see it there, kept for the next
// accept: under load the accept loop's select then costs no poll.
struct HeldConnection {
  int fd = -1;
  sockaddr_in peer = {};
  bool nonBlocking = false;  // the mode it was accepted with
};

struct SocketEntry {
  explicit SocketEntry(int descriptor) : fd(descriptor) {}
  // The last call in flight (or Close itself) closes the descriptor, and a listener's held
  // connection with it (its client sees the end, as for a connection left in the queue).
  ~SocketEntry() {
    if (held.fd >= 0) sys::calls.close(held.fd);
    sys::calls.close(fd);
  }
  SocketEntry(const SocketEntry&) = delete;
  SocketEntry& operator=(const SocketEntry&) = delete;

  const int fd;
  std::atomic<bool> closed{false};
  std::atomic<bool> nonBlocking{false};  // FIONBIO as the caller set it
  std::atomic<bool> listening{false};    // the descriptor is then always O_NONBLOCK
  std::atomic<bool> acceptReady{false};  // a Wait saw this listener readable
  std::atomic<bool> receiveShut{false};
  std::atomic<bool> sendShut{false};
  // Written with every part of the table locked, read with the socket's own part locked.
  bool bound = false;
  Endpoint local;
  std::mutex heldMutex;
  HeldConnection held;  // a listener's, under heldMutex
};
using Ref = std::shared_ptr<SocketEntry>;

// The sockets, in parts by number, so that a call on one socket, which looks its entry up, waits
// only for the calls that add or remove a socket of the same part: every call of every connection
// looks up, and the accept loops add a socket per connection. A part's lock is a BriefLock: a
// part is shared by many connections' threads.
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer follows at most 64 locks held by one thread at a time, and the whole table
// holds every part's lock beside its caller's own.
constexpr std::size_t kParts = 16;
#else
constexpr std::size_t kParts = 64;
#endif

struct Part {
  win32::BriefLock lock;
  std::unordered_map<SOCKET, Ref> open;
};

struct Table {
  std::array<Part, kParts> parts;
  std::atomic<SOCKET> next{kFirstSocket};
  // Changed with every part locked; read without a lock where a look is enough (RequireStartup,
  // which every select runs: the sockets' own Acquire checks it again under their part's lock).
  std::atomic<int> registrations{0};

  Part& PartOf(SOCKET s) { return parts[s % kParts]; }
};

// Never destroyed: detached threads may still be in a call when the process exits.
Table& table() {
  static Table* t = new Table;
  return *t;
}

// Every part of the table locked, in their order, for what looks at or changes all sockets.
class WholeTable {
 public:
  explicit WholeTable(Table& t) {
    for (std::size_t i = 0; i < kParts; ++i) locks_[i] = std::unique_lock(t.parts[i].lock);
  }

 private:
  std::array<std::unique_lock<win32::BriefLock>, kParts> locks_;
};

// The entry of an open socket, counted as a call in flight for as long as the Ref lives.
Ref Acquire(SOCKET s) {
  Table& t = table();
  Part& part = t.PartOf(s);
  std::lock_guard lock(part.lock);
  if (t.registrations == 0) {
    Fail(WSANOTINITIALISED);
    return nullptr;
  }
  auto it = part.open.find(s);
  if (it == part.open.end()) {
    Fail(WSAENOTSOCK);
    return nullptr;
  }
  return it->second;
}

// Gives a descriptor a new number; closes it when no number can be given.
SOCKET Register(int fd, bool nonBlocking) {
  auto entry = std::make_shared<SocketEntry>(fd);
  entry->nonBlocking = nonBlocking;
  Table& t = table();
  SOCKET s = t.next.load();
  do {
    if (s == INVALID_SOCKET) {  // 4 billion sockets made: numbers are never reused
      Fail(WSAEMFILE);
      return INVALID_SOCKET;
    }
  } while (!t.next.compare_exchange_weak(s, s + 1));
  Part& part = t.PartOf(s);
  std::lock_guard lock(part.lock);
  // A Cleanup to zero may have run while the descriptor was being made.
  if (t.registrations == 0) {
    Fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  part.open.emplace(s, std::move(entry));
  return s;
}

// Takes a number out of its part and marks its entry closed, under the part's lock: once a
// number is gone, every call still in flight on it must see the mark when it comes back.
Ref Remove(Part& part, std::unordered_map<SOCKET, Ref>::iterator it) {
  Ref entry = std::move(it->second);
  part.open.erase(it);
  entry->closed = true;
  return entry;
}

// Wakes the threads in a call on a removed entry. Without one, the shutdown is left out, so that
// the close keeps what close means on its own (a lingering or an abortive close as SO_LINGER
// says). Dropping the Ref afterwards closes the descriptor unless a call is still in flight.
void WakeCallsInFlight(const Ref& entry) {
  if (entry.use_count() > 1) sys::calls.shutdown(entry->fd, SHUT_RDWR);
}

// The outcome of a call that another thread's Close overtook.
int FailIfClosed(const Ref& entry) { return entry->closed ? Fail(WSAENOTSOCK) : 0; }

sockaddr_in ToLinux(const Endpoint& e) {
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = e.port;
  sa.sin_addr.s_addr = e.address;
  return sa;
}

Endpoint FromLinux(const sockaddr_in& sa) { return Endpoint{sa.sin_addr.s_addr, sa.sin_port}; }

// Takes the next connection off a listener's queue to hold it, unless one is held already;
// false when none waits (or the accept failed: the accept after the poll then reports it).
bool HoldNext(SocketEntry& listener) {
  std::lock_guard lock(listener.heldMutex);
  if (listener.held.fd >= 0) return true;
  const bool nonBlocking = listener.nonBlocking;
  sockaddr_in sa = {};
  unsigned len = sizeof sa;
  const int fd = sys::calls.accept4(listener.fd, &sa, &len,
                                    SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
  if (fd < 0) return false;
  listener.held = HeldConnection{fd, sa, nonBlocking};
  return true;
}

bool HoldsConnection(SocketEntry& listener) {
  std::lock_guard lock(listener.heldMutex);
  return listener.held.fd >= 0;
}

HeldConnection TakeHeld(SocketEntry& listener) {
  std::lock_guard lock(listener.heldMutex);
  return std::exchange(listener.held, HeldConnection{});
}

// Gives a descriptor accepted (in `acceptedNonBlocking` mode) from the listener its socket, in the
// listener's mode `nonBlocking`, as on Windows; a listener closed meanwhile ends it instead.
SOCKET AdoptAccepted(const Ref& listener, int fd, const sockaddr_in& sa, bool acceptedNonBlocking,
                     bool nonBlocking, Endpoint* peer) {
  if (listener->closed) {
    sys::calls.close(fd);
    Fail(WSAENOTSOCK);
    return INVALID_SOCKET;
  }
  if (acceptedNonBlocking != nonBlocking && sys::calls.set_nonblocking(fd, nonBlocking) != 0) {
    const int err = errno;
    sys::calls.close(fd);
    errno = err;
    FailErrno();
    return INVALID_SOCKET;
  }
  if (peer) *peer = FromLinux(sa);
  return Register(fd, nonBlocking);
}

// Waits for one descriptor without a time-out; a Close wakes it through the shutdown.
int WaitFor(const Ref& entry, short events) {
  win32::PostHeldWakes();
  pollfd p = {entry->fd, events, 0};
  while (sys::calls.poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return FailErrno();
  }
  return 0;
}

}  // namespace

// ---- Registration ----------------------------------------------------------------------------

int Startup() {
  Table& t = table();
  WholeTable lock(t);
  // A send to a reset peer raises SIGPIPE, which ends the process; WinSock never raises it.
  // MSG_NOSIGNAL covers our sends, this covers everything else (the pipes of CGI programs).
  if (sys::calls.ignore_sigpipe() != 0) return WSASYSNOTREADY;
  ++t.registrations;
  return 0;
}

int Cleanup() {
  std::vector<Ref> orphans;
  {
    Table& t = table();
    WholeTable lock(t);
    if (t.registrations == 0) return Fail(WSANOTINITIALISED);
    if (--t.registrations == 0) {
      for (Part& part : t.parts) {
        while (!part.open.empty()) orphans.push_back(Remove(part, part.open.begin()));
      }
    }
  }
  // All are marked before any descriptor closes: closing one end of a connection wakes a reader
  // of the other end, which must already see its own socket closed.
  for (const Ref& entry : orphans) WakeCallsInFlight(entry);
  return 0;
}

bool RequireStartup() {
  if (table().registrations.load(std::memory_order_relaxed) > 0) return true;
  Fail(WSANOTINITIALISED);
  return false;
}

// ---- Socket life -----------------------------------------------------------------------------

SOCKET OpenStream() {
  if (!RequireStartup()) return INVALID_SOCKET;
  int fd = sys::calls.socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FailErrno();
    return INVALID_SOCKET;
  }
  return Register(fd, false);
}

int Bind(SOCKET s, const Endpoint& local) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  Table& t = table();
  // The table stays locked from the duplicate check to the record of the address, so that two
  // threads binding the same address cannot both pass.
  WholeTable lock(t);
  if (entry->bound) return Fail(WSAEINVAL);
  if (local.port != 0) {
    for (const Part& part : t.parts) {
      for (const auto& [number, other] : part.open) {
        if (other->bound && other->local == local) return Fail(WSAEADDRINUSE);
      }
    }
  }
  // Without SO_REUSEADDR a stop and start within a minute fails on the port's TIME_WAIT
  // connections; the option must be on before bind, and accepted sockets inherit it.
  int on = 1;
  if (sys::calls.setsockopt(entry->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return FailErrno();
  }
  sockaddr_in sa = ToLinux(local);
  if (sys::calls.bind(entry->fd, &sa, sizeof sa) != 0) return FailErrno();
  unsigned len = sizeof sa;
  if (sys::calls.getsockname(entry->fd, &sa, &len) != 0) return FailErrno();
  entry->bound = true;
  entry->local = FromLinux(sa);
  return 0;
}

int Listen(SOCKET s, int backlog) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  {
    // Linux would bind an unbound socket to a random port; WinSock refuses.
    std::lock_guard lock(table().PartOf(s).lock);
    if (!entry->bound) return Fail(WSAEINVAL);
  }
  // WinSock 1.1's SOMAXCONN (5) asks for the largest queue there is. Linux takes the number
  // literally and drops the connections beyond it without an answer, so a burst of clients
  // would wait a second each for their retransmission: ask Linux for its own largest queue.
  const int queue = backlog >= kWinsockSomaxconn ? kLinuxSomaxconn : backlog;
  if (sys::calls.listen(entry->fd, queue) != 0) return FailErrno();
  // Non-blocking underneath, so that a connection that vanished between select and accept
  // cannot leave accept waiting for the next client (the accept loop holds a lock across it).
  if (sys::calls.set_nonblocking(entry->fd, true) != 0) return FailErrno();
  entry->listening = true;
  return 0;
}

SOCKET Accept(SOCKET s, Endpoint* peer) {
  Ref entry = Acquire(s);
  if (!entry) return INVALID_SOCKET;
  if (!entry->listening) {
    Fail(WSAEINVAL);
    return INVALID_SOCKET;
  }
  bool ready = entry->acceptReady.exchange(false);
  if (HeldConnection held = TakeHeld(*entry); held.fd >= 0) {
    // A held connection takes the listener's blocking mode of now, not of its accept.
    return AdoptAccepted(entry, held.fd, held.peer, held.nonBlocking, entry->nonBlocking, peer);
  }
  for (;;) {
    bool nonBlocking = entry->nonBlocking;
    sockaddr_in sa = {};
    unsigned len = sizeof sa;
    // An accepted socket takes the listener's blocking mode, as on Windows.
    int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    int fd = sys::calls.accept4(entry->fd, &sa, &len, flags);
    if (fd >= 0) return AdoptAccepted(entry, fd, sa, nonBlocking, nonBlocking, peer);
    int err = errno;
    if (FailIfClosed(entry)) return INVALID_SOCKET;
    if (err == EINTR) continue;
    if (err == EAGAIN && !nonBlocking) {
      if (ready) {
        Fail(WsaErrorFromErrno(err, ErrnoSite::kAcceptAfterReady));
        return INVALID_SOCKET;
      }
      // A blocking accept without a select before it: wait for a connection, as WinSock does.
      if (WaitFor(entry, POLLIN) != 0) return INVALID_SOCKET;
      continue;
    }
    Fail(WsaErrorFromErrno(err));
    return INVALID_SOCKET;
  }
}

int Connect(SOCKET s, const Endpoint& remote) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  if (entry->listening) return Fail(WSAEINVAL);
  // Linux takes 0.0.0.0 as this host; WinSock refuses it, and a proxy must not be steered into
  // connecting to its own server by it.
  if (remote.address == 0 || remote.port == 0) return Fail(WSAEADDRNOTAVAIL);
  sockaddr_in sa = ToLinux(remote);
  if (sys::calls.connect(entry->fd, &sa, sizeof sa) == 0) return 0;
  int err = errno;
  if (FailIfClosed(entry)) return -1;
  if (err == EINTR && !entry->nonBlocking) {
    // An interrupted connect goes on in the kernel: wait for its outcome instead of restarting.
    if (WaitFor(entry, POLLOUT) != 0 || FailIfClosed(entry)) return -1;
    unsigned len = sizeof err;
    if (sys::calls.getsockopt(entry->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
      return FailErrno();
    }
    return err == 0 ? 0 : Fail(WsaErrorFromErrno(err));
  }
  return Fail(WsaErrorFromErrno(err));
}

int Shutdown(SOCKET s, ShutdownHow how) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  int linuxHow = how == ShutdownHow::kReceive ? SHUT_RD
                 : how == ShutdownHow::kSend  ? SHUT_WR
                                              : SHUT_RDWR;
  if (sys::calls.shutdown(entry->fd, linuxHow) != 0) return FailErrno();
  if (how != ShutdownHow::kSend) entry->receiveShut = true;
  if (how != ShutdownHow::kReceive) entry->sendShut = true;
  return 0;
}

int Close(SOCKET s) {
  Ref entry;
  {
    Table& t = table();
    Part& part = t.PartOf(s);
    std::lock_guard lock(part.lock);
    if (t.registrations == 0) return Fail(WSANOTINITIALISED);
    auto it = part.open.find(s);
    if (it == part.open.end()) return Fail(WSAENOTSOCK);
    entry = Remove(part, it);
  }
  WakeCallsInFlight(entry);
  return 0;
}

// ---- Data ------------------------------------------------------------------------------------

namespace {

// WinSock flags to Linux ones; -1 for a flag WinSock does not know.
int LinuxFlags(int flags, int allowed) {
  if (flags & ~allowed) return -1;
  return ((flags & kMsgOob) ? MSG_OOB : 0) | ((flags & kMsgPeek) ? MSG_PEEK : 0) |
         ((flags & kMsgDontRoute) ? MSG_DONTROUTE : 0) | ((flags & kMsgMore) ? MSG_MORE : 0);
}

}  // namespace

int Recv(SOCKET s, void* buf, int len, int flags) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
  int linuxFlags = LinuxFlags(flags, kMsgOob | kMsgPeek);
  if (linuxFlags < 0) return Fail(WSAEOPNOTSUPP);
  if (entry->receiveShut) return Fail(WSAESHUTDOWN);
  ssize_t n;
  do {
    n = sys::calls.recv(entry->fd, buf, static_cast<size_t>(len), linuxFlags);
  } while (n < 0 && errno == EINTR && !entry->closed);
  int err = errno;
  // After the shutdown that woke it, a recv gives 0 as if the peer had closed: report the close.
  if (FailIfClosed(entry)) return -1;
  return n < 0 ? Fail(WsaErrorFromErrno(err)) : static_cast<int>(n);
}

namespace {

// A send call on the descriptor, again after a signal, with its result as WinSock gives it.
template <typename Call>
int Sending(const Ref& entry, Call call) {
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR && !entry->closed);
  int err = errno;
  if (FailIfClosed(entry)) return -1;
  // A blocking socket says EAGAIN only when its send time-out ran out with nothing taken (with
  // some taken it gives the count): WinSock reports that as WSAETIMEDOUT.
  if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK) && !entry->nonBlocking) {
    return Fail(WSAETIMEDOUT);
  }
  return n < 0 ? Fail(WsaErrorFromErrno(err)) : static_cast<int>(n);
}

}  // namespace

int Send(SOCKET s, const void* buf, int len, int flags) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
  int linuxFlags = LinuxFlags(flags, kMsgOob | kMsgDontRoute | kMsgMore);
  if (linuxFlags < 0) return Fail(WSAEOPNOTSUPP);
  if (entry->sendShut) return Fail(WSAESHUTDOWN);
  return Sending(entry, [&] {
    return sys::calls.send(entry->fd, buf, static_cast<size_t>(len), linuxFlags | MSG_NOSIGNAL);
  });
}

namespace {

// sendfile moves a file into the socket 64 KiB at a time. The kernel may push the tail of one such
// piece as a short segment of its own (a push it defers keeps no MSG_MORE), so a longer send is
// corked meanwhile: its segments are then full but for the last, as for a single write.
constexpr int kSendfilePiece = 65536;

void SetCork(int fd, bool on) {
  const int value = on ? 1 : 0;
  sys::calls.setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);  // not TCP: no matter
}

}  // namespace

int SendFromFile(SOCKET s, int fileFd, std::int64_t offset, int len) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  if (len < 0 || offset < 0) return Fail(WSAEINVAL);
  if (entry->sendShut) return Fail(WSAESHUTDOWN);
  const bool cork = len > kSendfilePiece;
  if (cork) SetCork(entry->fd, true);
  const int sent = Sending(entry, [&] {
    off_t at = static_cast<off_t>(offset);
    return sys::calls.sendfile(entry->fd, fileFd, &at, static_cast<size_t>(len));
  });
  if (cork) SetCork(entry->fd, false);
  return sent;
}

// ---- Names and options -----------------------------------------------------------------------

namespace {

int Name(SOCKET s, Endpoint* out, int (*call)(int, void*, unsigned*)) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  sockaddr_in sa = {};
  unsigned len = sizeof sa;
  if (call(entry->fd, &sa, &len) != 0) return FailErrno();
  *out = FromLinux(sa);
  return 0;
}

struct OptionName {
  int level;
  int name;
};

OptionName LinuxOption(SocketOption option) {
  switch (option) {
    case SocketOption::kReuseAddr:
      return {SOL_SOCKET, SO_REUSEADDR};
    case SocketOption::kKeepAlive:
      return {SOL_SOCKET, SO_KEEPALIVE};
    case SocketOption::kLinger:
      return {SOL_SOCKET, SO_LINGER};
    case SocketOption::kOobInline:
      return {SOL_SOCKET, SO_OOBINLINE};
    case SocketOption::kRecvBuffer:
      return {SOL_SOCKET, SO_RCVBUF};
    case SocketOption::kSendBuffer:
      return {SOL_SOCKET, SO_SNDBUF};
    case SocketOption::kNoDelay:
      return {IPPROTO_TCP, TCP_NODELAY};
    case SocketOption::kSendTimeout:
      return {SOL_SOCKET, SO_SNDTIMEO};
    case SocketOption::kDeferAccept:
      return {IPPROTO_TCP, TCP_DEFER_ACCEPT};
    case SocketOption::kError:
      return {SOL_SOCKET, SO_ERROR};
    case SocketOption::kType:
    case SocketOption::kAcceptConn:
      break;
  }
  return {SOL_SOCKET, SO_TYPE};
}

}  // namespace

int LocalName(SOCKET s, Endpoint* local) { return Name(s, local, sys::calls.getsockname); }

int PeerName(SOCKET s, Endpoint* remote) { return Name(s, remote, sys::calls.getpeername); }

int SetOption(SOCKET s, SocketOption option, int value, int seconds) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  if (option == SocketOption::kError || option == SocketOption::kType ||
      option == SocketOption::kAcceptConn) {
    return Fail(WSAENOPROTOOPT);
  }
  OptionName o = LinuxOption(option);
  int rc;
  if (option == SocketOption::kLinger) {
    struct linger l = {value != 0, seconds};
    rc = sys::calls.setsockopt(entry->fd, o.level, o.name, &l, sizeof l);
  } else if (option == SocketOption::kSendTimeout) {
    // WinSock takes a DWORD of milliseconds, Linux a timeval.
    const unsigned ms = static_cast<unsigned>(value);
    timeval tv = {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    rc = sys::calls.setsockopt(entry->fd, o.level, o.name, &tv, sizeof tv);
  } else {
    rc = sys::calls.setsockopt(entry->fd, o.level, o.name, &value, sizeof value);
  }
  return rc == 0 ? 0 : FailErrno();
}

int GetOption(SOCKET s, SocketOption option, int* value, int* seconds) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  if (option == SocketOption::kType || option == SocketOption::kAcceptConn) {
    // The layer makes stream sockets only, and knows which ones listen.
    *value = option == SocketOption::kType ? 1 : entry->listening.load();
    return 0;
  }
  // Linux gives back its own rounding of the seconds, not what was set.
  if (option == SocketOption::kDeferAccept) return Fail(WSAENOPROTOOPT);
  OptionName o = LinuxOption(option);
  if (option == SocketOption::kLinger) {
    struct linger l = {};
    unsigned len = sizeof l;
    if (sys::calls.getsockopt(entry->fd, o.level, o.name, &l, &len) != 0) return FailErrno();
    *value = l.l_onoff;
    if (seconds) *seconds = l.l_linger;
    return 0;
  }
  if (option == SocketOption::kSendTimeout) {
    timeval tv = {};
    unsigned len = sizeof tv;
    if (sys::calls.getsockopt(entry->fd, o.level, o.name, &tv, &len) != 0) return FailErrno();
    *value = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    return 0;
  }
  int v = 0;
  unsigned len = sizeof v;
  if (sys::calls.getsockopt(entry->fd, o.level, o.name, &v, &len) != 0) return FailErrno();
  if (option == SocketOption::kError) {
    v = v == 0 ? 0 : WsaErrorFromErrno(v);  // never a raw errno
  } else if (option != SocketOption::kRecvBuffer && option != SocketOption::kSendBuffer) {
    v = v != 0;
  }
  *value = v;
  return 0;
}

int SetNonBlocking(SOCKET s, bool on) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  // A listener stays non-blocking underneath; Accept follows the flag alone.
  if (!entry->listening && sys::calls.set_nonblocking(entry->fd, on) != 0) return FailErrno();
  entry->nonBlocking = on;
  return 0;
}

namespace {

// The bytes of one of a socket's queues, as an ioctl of the table counts them; 0 for a listener.
int QueueBytes(SOCKET s, unsigned* count, int (*ioctlOf)(int fd, int* count)) {
  Ref entry = Acquire(s);
  if (!entry) return -1;
  int n = 0;
  if (!entry->listening && ioctlOf(entry->fd, &n) != 0) return FailErrno();
  *count = static_cast<unsigned>(std::max(n, 0));
  return 0;
}

}  // namespace

int BytesReadable(SOCKET s, unsigned* count) {
  return QueueBytes(s, count, sys::calls.bytes_readable);
}

int BytesUnsent(SOCKET s, unsigned* count) { return QueueBytes(s, count, sys::calls.bytes_unsent); }

// ---- Waiting ---------------------------------------------------------------------------------

int Wait(WaitItem* items, int count, int timeoutMs) {
  if (count <= 0) return Fail(WSAEINVAL);  // WinSock refuses a select on no socket at all
  // A wait on a few sockets (a connection's, an accept loop's) needs no heap.
  StackOrHeap<Ref, 4> entryRoom(static_cast<std::size_t>(count));
  StackOrHeap<pollfd, 4> fdRoom(static_cast<std::size_t>(count));
  Ref* entries = entryRoom.data();
  pollfd* fds = fdRoom.data();
  for (int i = 0; i < count; ++i) {
    entries[i] = Acquire(items[i].socket);
    if (!entries[i]) return -1;
    // The exception set is urgent data; an error or a hang-up makes a socket readable, so that
    // the recv that follows reports it.
    short events = static_cast<short>((items[i].read ? POLLIN : 0) |
                                      (items[i].write ? POLLOUT : 0) |
                                      (items[i].except ? POLLPRI : 0));
    fds[i] = pollfd{entries[i]->fd, events, 0};
  }
  // A select on one listener alone, as an accept loop's: a connection taken off the queue is
  // seen without a poll, and held for the accept.
  WaitItem& first = items[0];
  if (count == 1 && entries[0]->listening && first.read && !first.write && !first.except &&
      HoldNext(*entries[0])) {
    if (FailIfClosed(entries[0])) return -1;
    first.readable = true;
    first.writable = first.exceptional = false;
    entries[0]->acceptReady = true;
    return 1;
  }
  // A listener that holds a connection is readable already: the poll only looks. What each
  // item held is kept in its `readable` until the poll's answer is read.
  int left = timeoutMs;
  for (int i = 0; i < count; ++i) {
    items[i].readable = items[i].read && entries[i]->listening && HoldsConnection(*entries[i]);
    if (items[i].readable) left = 0;
  }
  if (left != 0) win32::PostHeldWakes();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(left, 0));
  int rc;
  while ((rc = sys::calls.poll(fds, static_cast<nfds_t>(count), left)) < 0) {
    if (errno != EINTR) return FailErrno();
    if (timeoutMs >= 0) {
      auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      left = static_cast<int>(std::clamp<long long>(rest.count(), 0, INT_MAX));
    }
  }
  int ready = 0;
  for (int i = 0; i < count; ++i) {
    if (FailIfClosed(entries[i])) return -1;
    short got = fds[i].revents;
    if (got & POLLNVAL) return Fail(WSAENOTSOCK);
    WaitItem& item = items[i];
    item.readable = item.readable || (item.read && (got & (POLLIN | POLLHUP | POLLERR)));
    item.writable = item.write && (got & (POLLOUT | POLLHUP | POLLERR));
    item.exceptional = item.except && (got & POLLPRI);
    if (item.readable && entries[i]->listening) entries[i]->acceptReady = true;
    ready += item.readable + item.writable + item.exceptional;
  }
  return ready;
}

}  // namespace winsock
