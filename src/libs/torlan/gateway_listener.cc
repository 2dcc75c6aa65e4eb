// GateWay: one listener per type and port, with the rows that share it; its thread accepts, checks
// each client against the access rule and serves it on a thread of its own; once the program
// closes the listening socket it closes every socket its connections opened, waits for them all
// and ends. A row that shares a port gets a thread that ends with the listener.
#include "libs/torlan/gateway_listener.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>

#include "libs/torlan/gateway_log.h"
#include "libs/torlan/library_state.h"
#include "libs/torlan/torlan_exports.h"
#include "platform/win32/os_threads.h"

// Accepts clients on one listening socket per type and port. GateWay either opens the socket and
// starts a thread in ServingListener::Run, or adds its row to the listener registered for that
// type and port. Run starts a thread per client; Serve applies the access rule and passes a
// Connection to the protocol's function, whose sockets are tracked by the listener. When accept
// reports the listening socket closed, Run closes the tracked sockets so that blocked calls
// return, joins the threads, leaves the registry and wakes the threads of the rows that shared it.
static_assert(std::is_same_v<decltype(&GateWay), torlan::GateWayFn>);

namespace torlan {
namespace {

constexpr int kClosedSocketError = 10038;  // WSAENOTSOCK

// Owned through shared_ptr by the registry and by the threads that run or await it. mutex_ guards
// the rows, the sockets, the served list and both end flags; rule_ and socket_ never change and
// need no lock.
class ServingListener final : public Listener {
 public:
  ServingListener(ListenerRule rule, SOCKET socket) : rule_(std::move(rule)), socket_(socket) {}

  const ListenerRule& rule() const override { return rule_; }
  // A copy, since further rows may join while a connection goes through them.
  std::vector<GatewayRow> Rows() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
  }
  bool Ending() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return ending_;
  }
  // The flag and the set change under one lock, also in Run. A socket is therefore either in the
  // set that Run closes or refused here, and none slips between.
  bool Track(SOCKET s) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) return false;
    sockets_.insert(s);
    return true;
  }
  void Untrack(SOCKET s) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(s);
  }

  void AddRow(GatewayRow row) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_.push_back(std::move(row));
  }
  SOCKET socket() const { return socket_; }

  void Run();

  // Until the listener has ended.
  void AwaitEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    // ended_ is never cleared, so a thread that comes here after the end returns at once.
    ended_cv_.wait(lock, [this] { return ended_; });
  }

 private:
  struct Served {
    win32::os::Thread thread = nullptr;
    bool done = false;
  };

  void Serve(SOCKET client, const wsa::sockaddr_in& peer);
  void JoinFinished(bool all);

  const ListenerRule rule_;
  const SOCKET socket_;
  mutable std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::vector<GatewayRow> rows_;
  std::set<SOCKET> sockets_;
  // A list, because each connection's thread keeps a pointer to its entry, which must not move
  // when others come or go.
  std::list<Served> served_;
  bool ending_ = false;
  bool ended_ = false;
};

// The listeners that serve now, by type and port: where a later row of the same port finds its
// listener.
std::mutex registryLock;
std::map<std::pair<int, int>, std::shared_ptr<ServingListener>> registry;

void ServingListener::JoinFinished(bool all) {
  std::list<Served> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = served_.begin(); it != served_.end();) {
      if (all || it->done) {
        auto next = std::next(it);
        // Splicing moves the node itself, so a thread still running can set `done` through its
        // pointer until it is joined.
        finished.splice(finished.end(), served_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // Joined without the lock: a connection's thread needs mutex_ to untrack its sockets and to
  // report that it is done, so waiting under it would never end.
  for (Served& served : finished) win32::os::JoinThread(served.thread);
}

void ServingListener::Serve(SOCKET client, const wsa::sockaddr_in& peer) {
  BoundSends(client);
  Connection c(client);
  c.listener = this;
  c.address = DottedAddress(peer.sin_addr.s_addr);
  Calls()->localAddress(client, &c.local);
  const char* name = ProtocolName(rule_.type);
  if (!Calls()->admitted(rule_.allowed.c_str(), rule_.denied.c_str(), rule_.path.c_str(),
                         c.address.c_str())) {
    c.Log(std::string(name) + " " + c.address + " refused by the access rule");
  } else {
    switch (rule_.type) {
      case kGatewayPop3: ServePop3(c); break;
      case kGatewayFtp: ServeFtp(c); break;
      case kGatewaySocks: ServeSocks(c); break;
      default: ServePlain(c); break;
    }
  }
  c.Close(client);
}

void ServingListener::Run() {
  while (true) {
    wsa::sockaddr_in peer{};
    const SOCKET client = Calls()->acceptOn(socket_, &peer);
    if (client == INVALID_SOCKET) {
      const int error = Calls()->sockets.lastError();
      // Only this error ends the listener; other failures are retried.
      if (error == kClosedSocketError) break;
      // Out of descriptors or a connection reset before it was taken: try again shortly.
      win32::os::SleepMs(100);
      continue;
    }
    // Threads that finished are collected whenever a client arrives, so they don't pile up while
    // the listener lives.
    JoinFinished(false);
    // Held until the client is in sockets_. A quick connection must wait for the lock in Untrack,
    // so it can't remove its socket before it was added and leave a stale number behind.
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) {
      CloseSocket(client);
      break;
    }
    served_.emplace_back();
    Served* served = &served_.back();
    served->thread = win32::os::StartThread([this, client, peer, served] {
      Serve(client, peer);
      std::lock_guard<std::mutex> done(mutex_);
      served->done = true;
    });
    if (served->thread != nullptr) {
      sockets_.insert(client);
    } else {
      // No thread to be had: this client is turned away, the listener goes on.
      served_.pop_back();
      CloseSocket(client);
    }
  }
  // The program closed the listener: every connection ends now.
  std::set<SOCKET> open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    // Taken out under the lock and closed after it, so connections aren't held up in Untrack
    // meanwhile.
    open.swap(sockets_);
  }
  for (SOCKET s : open) CloseSocket(s);
  JoinFinished(true);
  {
    std::lock_guard<std::mutex> lock(registryLock);
    auto it = registry.find({rule_.type, rule_.port});
    // A new listener for the same type and port may have taken the entry since the socket was
    // closed; that one must stay.
    if (it != registry.end() && it->second.get() == this) registry.erase(it);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  ended_cv_.notify_all();
}

// Takes over the heap-held shared_ptr, which keeps the listener alive for the whole of Run and is
// freed on return.
DWORD ListenerThread(void* parameter) {
  std::unique_ptr<std::shared_ptr<ServingListener>> listener(
      static_cast<std::shared_ptr<ServingListener>*>(parameter));
  (*listener)->Run();
  return 0;
}

DWORD SharedRowThread(void* parameter) {
  std::unique_ptr<std::shared_ptr<ServingListener>> listener(
      static_cast<std::shared_ptr<ServingListener>*>(parameter));
  (*listener)->AwaitEnd();
  return 0;
}

// Gives the caller a valid thread handle that ends at once, for a row with no listener to wait
// for.
DWORD EndedThread(void*) { return 0; }

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// Tries the dotted form first and looks the text up as a name only when that fails.
bool ListenAddress(const std::string& proxyIp, std::uint32_t* address) {
  if (proxyIp.empty() || proxyIp == "*.*.*.*") {
    *address = 0;  // any address
    return true;
  }
  return ParseDotted(proxyIp, address) || Calls()->sockets.lookup(proxyIp.c_str(), address);
}

}  // namespace

SOCKET Connection::Open(const std::string& host, int port, bool* resolved) {
  const SOCKET s = ConnectTo(host, port, resolved);
  // Adopt has already closed the socket when it refuses it.
  return s != INVALID_SOCKET && Adopt(s) ? s : INVALID_SOCKET;
}

SOCKET Connection::Open(std::uint32_t address, int port) {
  const SOCKET s = ConnectTo(address, port);
  return s != INVALID_SOCKET && Adopt(s) ? s : INVALID_SOCKET;
}

int Connection::IdleMs() const {
  const int idle = listener->rule().idleMs;
  return idle > 0 ? idle : Timing().idleMs;
}

void Connection::Log(const std::string& text) const {
  if (listener->rule().type == kGatewaySocks) {
    WriteSocksLog(text);
  } else {
    WriteGatewayLog(text);
  }
}

RelayTrace Connection::Trace(const std::string& who) const {
  if (!TraceOn()) return nullptr;
  // A SOCKS relay needs its own flag besides the trace path. The null result is an empty function,
  // which Relay skips.
  if (listener->rule().type == kGatewaySocks && (CurrentSocksAuth().flags & kSocksTrace) == 0)
    return nullptr;
  return [who](bool toServer, const char* data, int length) { WriteTrace(who, toServer, data, length); };
}

bool Connection::Adopt(SOCKET s) {
  if (listener->Track(s)) return true;
  CloseSocket(s);
  return false;
}

void Connection::Close(SOCKET s) {
  if (s == INVALID_SOCKET) return;
  // Forgotten before it is closed: the system may reuse the number, and Run must not then close it
  // on another's behalf.
  listener->Untrack(s);
  CloseSocket(s);
}

const char* ProtocolName(int type) {
  switch (type) {
    case kGatewaySmtp: return "SMTP";
    case kGatewayPop3: return "POP3";
    case kGatewayTelnet: return "TELNET";
    case kGatewayFtp: return "FTP";
    case kGatewaySocks: return "SOCKS";
  }
  return "GATEWAY";
}

// The result points into `rows`, so the caller must keep that vector for as long as it uses the
// row.
const GatewayRow* RowForUser(const std::vector<GatewayRow>& rows, const std::string& user) {
  for (const GatewayRow& row : rows) {
    std::string_view list = row.users;
    const std::size_t first = list.find_first_not_of(' ');
    if (first == std::string_view::npos || list.substr(first) == "*") return &row;
    while (!list.empty()) {
      // For "ann, bob" the comma is at 3, giving "ann" and leaving " bob", which is trimmed.
      // Without a further comma the whole rest is the name and the list becomes empty.
      const std::size_t comma = std::min(list.find(','), list.size());
      std::string_view name = list.substr(0, comma);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (name == "*" || name == user) return &row;
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
  }
  return nullptr;
}

void SplitUserHost(const std::string& text, const std::string& delimiters, std::string* user,
                   std::string* host) {
  // Any one of the characters splits: "ann#a#b" with delimiters "@#" gives user "ann#a" and host
  // "b".
  const std::size_t at = delimiters.empty() ? std::string::npos : text.find_last_of(delimiters);
  if (at == std::string::npos) {
    *user = text;
    host->clear();
    return;
  }
  *user = text.substr(0, at);
  *host = text.substr(at + 1);
}

}  // namespace torlan

// Returns null only when there are no calls or no thread could be started. A row that can't be
// served still gets a handle, to a thread that ends at once.
HANDLE GateWay(int, const char* proxyIp, WORD listenPort, SOCKET* listenSocket, const char* serverHost,
               const char* delimiters, WORD serverPort, int type, int rowIndex, const char* users,
               BYTE newListener, const char* allowedAddresses, const char* deniedAddresses,
               const char* aclPath, int timeout) {
  using namespace torlan;
  // Stays invalid for a row that shares a port, as the socket belongs to the row that opened it.
  if (listenSocket != nullptr) *listenSocket = INVALID_SOCKET;
  const GatewayCalls* calls = Calls();
  if (calls == nullptr) return nullptr;
  GatewayRow row{rowIndex, Text(serverHost), Text(delimiters), serverPort, Text(users)};
  const std::pair<int, int> key{type, listenPort};
  if (!newListener) {
    std::shared_ptr<ServingListener> shared;
    {
      std::lock_guard<std::mutex> lock(registryLock);
      auto it = registry.find(key);
      if (it != registry.end()) shared = it->second;
    }
    if (!shared) return calls->startThread(EndedThread, nullptr);
    shared->AddRow(std::move(row));
    // The thread takes a single pointer, so a shared_ptr on the heap carries the ownership. The
    // thread frees it, or this function when none started.
    auto* parameter = new std::shared_ptr<ServingListener>(shared);
    HANDLE thread = calls->startThread(SharedRowThread, parameter);
    if (thread == nullptr) delete parameter;
    return thread;
  }
  // Seconds become milliseconds, computed in long long and capped: 300 gives 300000, while 2000000
  // would give 2000000000 and is held at 1073741824. Zero or less leaves the library's limit.
  ListenerRule rule{type, listenPort, Text(allowedAddresses), Text(deniedAddresses), Text(aclPath),
                    timeout > 0 ? static_cast<int>(std::min<long long>(timeout * 1000LL, 1 << 30)) : 0};
  // The port goes to listenOn in network byte order: 110 is 0x006E and is passed as 0x6E00.
  std::uint32_t address = 0;
  // Port 0 (a row whose port is not a number) would listen wherever the system chose.
  const SOCKET socket = listenPort != 0 && ListenAddress(Text(proxyIp), &address)
                            ? calls->listenOn(address, static_cast<std::uint16_t>((listenPort >> 8) |
                                                                                  ((listenPort & 0xff) << 8)))
                            : INVALID_SOCKET;
  if (socket == INVALID_SOCKET) {
    WriteErrorLog(std::string(ProtocolName(type)) + ": can't listen on " + Text(proxyIp) + ":" +
                  std::to_string(listenPort) + ", error " + std::to_string(calls->sockets.lastError()));
    return calls->startThread(EndedThread, nullptr);
  }
  auto listener = std::make_shared<ServingListener>(std::move(rule), socket);
  listener->AddRow(std::move(row));
  {
    std::lock_guard<std::mutex> lock(registryLock);
    // Registered before its thread starts, so that Run finds the entry to remove however soon it
    // ends.
    registry[key] = listener;
  }
  auto* parameter = new std::shared_ptr<ServingListener>(listener);
  HANDLE thread = calls->startThread(ListenerThread, parameter);
  if (thread == nullptr) {
    delete parameter;
    {
      std::lock_guard<std::mutex> lock(registryLock);
      // No Run will clean up here, so the entry and the socket are released at once.
      registry.erase(key);
    }
    calls->sockets.close(socket);
    return nullptr;
  }
  // The program ends the listener by closing this socket.
  if (listenSocket != nullptr) *listenSocket = socket;
  return thread;
}
