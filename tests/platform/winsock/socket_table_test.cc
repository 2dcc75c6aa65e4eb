// The socket table through the WinSock calls, against real loopback peers: a close from another
// thread wakes a blocked call with WSAENOTSOCK, the descriptor lives until the last call leaves,
// numbers are never reused, the identical double bind, resets and SIGPIPE, registration counts,
// and that no Linux errno ever comes out as a code.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "platform/winsock/socket_table.h"
#include "platform/winsock/sys.h"
#include "platform/winsock/winsock.h"

namespace {

using winsock::sys::kLibc;
using winsock::sys::ScopedSysCall;
using winsock::sys::ScopedSysFault;
using winsock::sys::Table;
using wsatest::AwaitCount;
using wsatest::Pair;

class SocketTableTest : public wsatest::WinsockTest {};

// Calls that count themselves, so a test knows another thread has reached the kernel's door.
std::atomic<int> gEntered{0};
ssize_t CountedRecv(int fd, void* buf, size_t len, int flags) {
  ++gEntered;
  return kLibc.recv(fd, buf, len, flags);
}
ssize_t CountedSend(int fd, const void* buf, size_t len, int flags) {
  ++gEntered;
  return kLibc.send(fd, buf, len, flags);
}
int CountedPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  ++gEntered;
  return kLibc.poll(fds, count, timeoutMs);
}

// A recv of up to 8 bytes on another thread; its result and last error after Join.
class Reader {
 public:
  explicit Reader(SOCKET s)
      : thread_([this, s] {
          char buf[8];
          rc = recv(s, buf, sizeof buf, 0);
          error = WSAGetLastError();
        }) {}
  void Join() { thread_.join(); }
  int rc = 0;
  int error = 0;

 private:
  std::thread thread_;
};

struct BlockedCall {
  const char* name;
  SOCKET Pair::*closed;  // the socket the other thread closes
  std::function<int(const Pair&)> call;
};

TEST_F(SocketTableTest, CloseFromAnotherThreadWakesABlockedCallWithNotSock) {
  const BlockedCall cases[] = {
      {"recv", &Pair::client,
       [](const Pair& p) {
         char buf[16];
         return recv(p.client, buf, sizeof buf, 0);
       }},
      {"recv MSG_PEEK", &Pair::client,
       [](const Pair& p) {
         char buf[16];
         return recv(p.client, buf, sizeof buf, MSG_PEEK);
       }},
      {"send to a peer that does not read", &Pair::client,
       [](const Pair& p) {
         std::vector<char> big(32 << 20, 'x');
         return send(p.client, big.data(), static_cast<int>(big.size()), 0);
       }},
      {"select without time-out", &Pair::client,
       [](const Pair& p) {
         fd_set readable;
         FD_ZERO(&readable);
         FD_SET(p.client, &readable);
         return select(0, &readable, nullptr, nullptr, nullptr);
       }},
      {"blocking accept", &Pair::listener,
       [](const Pair& p) {
         return accept(p.listener, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0;
       }},
  };
  for (const BlockedCall& c : cases) {
    Pair p = wsatest::MakePair();
    gEntered = 0;
    ScopedSysCall<&Table::recv> recvHook(CountedRecv);
    ScopedSysCall<&Table::send> sendHook(CountedSend);
    ScopedSysCall<&Table::poll> pollHook(CountedPoll);
    int rc = 0;
    int error = 0;
    std::thread blocked([&] {
      rc = c.call(p);
      error = WSAGetLastError();
    });
    AwaitCount(gEntered, 1);
    EXPECT_EQ(closesocket(p.*c.closed), 0) << c.name;
    blocked.join();
    EXPECT_EQ(rc, -1) << c.name;
    EXPECT_EQ(error, WSAENOTSOCK) << c.name;
  }
}

std::atomic<bool> gRelease{false};
std::atomic<int> gCloses{0};
// A recv that stays in flight after the kernel returned, until the test releases it.
ssize_t HeldRecv(int fd, void* buf, size_t len, int flags) {
  ++gEntered;
  ssize_t n = kLibc.recv(fd, buf, len, flags);
  int err = errno;
  while (!gRelease) std::this_thread::yield();
  errno = err;
  return n;
}
int CountedClose(int fd) {
  ++gCloses;
  return kLibc.close(fd);
}

TEST_F(SocketTableTest, DescriptorIsClosedWhenTheLastCallInFlightLeaves) {
  Pair p = wsatest::MakePair();
  gEntered = 0;
  gRelease = false;
  gCloses = 0;
  ScopedSysCall<&Table::recv> recvHook(HeldRecv);
  ScopedSysCall<&Table::close> closeHook(CountedClose);
  Reader reader(p.client);
  AwaitCount(gEntered, 1);
  ASSERT_EQ(closesocket(p.client), 0);
  // The number is gone at once; the descriptor stays while the reader is still inside recv.
  EXPECT_EQ(send(p.client, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(gCloses.load(), 0);
  gRelease = true;
  reader.Join();
  EXPECT_EQ(gCloses.load(), 1);
  EXPECT_EQ(reader.rc, -1);
  EXPECT_EQ(reader.error, WSAENOTSOCK);
}

std::vector<int> gDescriptors;
int RecordedSocket(int domain, int type, int protocol) {
  int fd = kLibc.socket(domain, type, protocol);
  gDescriptors.push_back(fd);
  return fd;
}
int RecordedAccept(int fd, void* addr, unsigned* len, int flags) {
  int accepted = kLibc.accept4(fd, addr, len, flags);
  gDescriptors.push_back(accepted);
  return accepted;
}

TEST_F(SocketTableTest, EveryDescriptorIsCloseOnExec) {
  gDescriptors.clear();
  ScopedSysCall<&Table::socket> socketHook(RecordedSocket);
  ScopedSysCall<&Table::accept4> acceptHook(RecordedAccept);
  wsatest::MakePair();
  ASSERT_EQ(gDescriptors.size(), 3u);  // listener, client, accepted
  for (int fd : gDescriptors) {
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
}

TEST_F(SocketTableTest, NumbersAreNeverReusedAndASecondCloseTouchesNothing) {
  gDescriptors.clear();
  ScopedSysCall<&Table::socket> socketHook(RecordedSocket);
  std::vector<SOCKET> numbers;
  for (int i = 0; i < 50; ++i) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    if (!numbers.empty()) {
      EXPECT_GT(s, numbers.back());
    }
    numbers.push_back(s);
    ASSERT_EQ(closesocket(s), 0);
  }
  // Every descriptor number came back to the kernel and was handed out again; the socket
  // numbers were not.
  EXPECT_EQ(gDescriptors.front(), gDescriptors.back());

  // A pipe now holds the descriptor the last socket had; closing that socket again must fail and
  // leave the pipe alone.
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  EXPECT_EQ(pipeFds[0], gDescriptors.back());
  for (SOCKET old : numbers) {
    EXPECT_EQ(closesocket(old), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  }
  ASSERT_EQ(write(pipeFds[1], "ok", 2), 2);
  char buf[2];
  EXPECT_EQ(read(pipeFds[0], buf, 2), 2);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(SocketTableTest, PeerResetIsConnResetAndNeverRaisesSigpipe) {
  // With SIGPIPE at its default, a send that raised it would end this test program.
  struct sigaction dfl = {}, saved;
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &saved);
  Pair p = wsatest::MakePair();
  wsatest::Reset(p.server);
  char buf[8];
  EXPECT_EQ(recv(p.client, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(send(p.client, "data", 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  }
  sigaction(SIGPIPE, &saved, nullptr);
}

TEST_F(SocketTableTest, IdenticalAddressAndPortIsBoundOnce) {
  SOCKET first = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = wsatest::Loopback(0);
  ASSERT_EQ(bind(first, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int len = sizeof addr;
  ASSERT_EQ(getsockname(first, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  SOCKET second = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
  // Another address on the same port is not the same address.
  SOCKET wildcard = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any = addr;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(bind(wildcard, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

  ASSERT_EQ(closesocket(first), 0);
  EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(SocketTableTest, PortIsBoundAgainWhileItsOldConnectionsWaitInTimeWait) {
  Pair p = wsatest::MakePair();
  sockaddr_in addr;
  int len = sizeof addr;
  ASSERT_EQ(getsockname(p.listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // The server side closes first, so its end of the connection (on the port) enters TIME_WAIT.
  ASSERT_EQ(closesocket(p.server), 0);
  char buf[4];
  ASSERT_EQ(recv(p.client, buf, sizeof buf, 0), 0);
  ASSERT_EQ(closesocket(p.client), 0);
  ASSERT_EQ(closesocket(p.listener), 0);

  SOCKET again = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << WSAGetLastError();
  EXPECT_EQ(listen(again, 5), 0);
}

TEST(WinsockStartupTest, VersionsAndDescription) {
  struct Case {
    WORD asked;
    int result;
    WORD version;
  };
  const Case cases[] = {
      {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(1, 0), 0, MAKEWORD(1, 0)},
      {MAKEWORD(2, 2), 0, MAKEWORD(1, 1)},
      {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    WSADATA data = {};
    ASSERT_EQ(WSAStartup(c.asked, &data), c.result) << std::hex << c.asked;
    if (c.result != 0) continue;
    EXPECT_EQ(data.wVersion, c.version) << std::hex << c.asked;
    EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1));
    EXPECT_STREQ(data.szDescription, "WinSock 2.0");
    EXPECT_EQ(WSACleanup(), 0);
  }
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), nullptr), WSAEFAULT);
}

TEST(WinsockStartupTest, CleanupCountsRegistrationsAndTheLastClosesEverySocket) {
  struct sigaction dfl = {}, now;
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  Pair p = wsatest::MakePair();

  gEntered = 0;
  ScopedSysCall<&Table::recv> recvHook(CountedRecv);
  Reader reader(p.client);
  AwaitCount(gEntered, 1);
  ASSERT_EQ(WSACleanup(), 0);  // one registration is left: everything stays open
  EXPECT_EQ(send(p.server, "a", 1, 0), 1);
  reader.Join();
  EXPECT_EQ(reader.rc, 1);

  Reader blocked(p.client);
  AwaitCount(gEntered, 2);
  ASSERT_EQ(WSACleanup(), 0);  // the last one closes every socket, waking the reader
  blocked.Join();
  EXPECT_EQ(blocked.rc, -1);
  EXPECT_EQ(blocked.error, WSAENOTSOCK);

  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(send(p.server, "a", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSACleanup(), 0);
}

// What WinSock refuses before it reaches the network, and the codes it gives.
TEST_F(SocketTableTest, WinsockArgumentRules) {
  Pair p = wsatest::MakePair();
  u_short closedPort = 0;
  closesocket(wsatest::Listen(&closedPort));
  struct Case {
    const char* name;
    std::function<int()> call;  // SOCKET_ERROR (or INVALID_SOCKET as -1) expected
    int error;
  };
  const Case cases[] = {
      {"datagram socket", [] { return static_cast<int>(socket(AF_INET, SOCK_DGRAM, 0)); },
       WSAESOCKTNOSUPPORT},
      {"other family", [] { return static_cast<int>(socket(AF_UNSPEC, SOCK_STREAM, 0)); },
       WSAEAFNOSUPPORT},
      {"short address",
       [] {
         sockaddr_in a = wsatest::Loopback(0);
         return bind(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&a), 8);
       },
       WSAEFAULT},
      {"listen before bind", [] { return listen(socket(AF_INET, SOCK_STREAM, 0), 5); },
       WSAEINVAL},
      {"accept on a connected socket",
       [&] { return static_cast<int>(accept(p.client, nullptr, nullptr)); }, WSAEINVAL},
      {"connect to 0.0.0.0",
       [&] {
         sockaddr_in a = wsatest::Loopback(closedPort);
         a.sin_addr.s_addr = INADDR_ANY;
         return connect(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&a), sizeof a);
       },
       WSAEADDRNOTAVAIL},
      {"connect to a closed port",
       [&] {
         sockaddr_in a = wsatest::Loopback(closedPort);
         return connect(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&a), sizeof a);
       },
       WSAECONNREFUSED},
      {"recv after shutdown(SD_RECEIVE)",
       [&] {
         char b[4];
         shutdown(p.server, SD_RECEIVE);
         return recv(p.server, b, sizeof b, 0);
       },
       WSAESHUTDOWN},
      {"send after shutdown(SD_SEND)",
       [&] {
         shutdown(p.client, SD_SEND);
         return send(p.client, "x", 1, 0);
       },
       WSAESHUTDOWN},
      {"shutdown how 7", [&] { return shutdown(p.client, 7); }, WSAEINVAL},
      {"unknown option",
       [&] {
         int on = 1;
         return setsockopt(p.client, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&on), sizeof on);
       },
       WSAENOPROTOOPT},
      {"unknown ioctl",
       [&] {
         u_long v = 0;
         return ioctlsocket(p.client, 0x1234, &v);
       },
       WSAEINVAL},
      {"select on no socket",
       [] {
         fd_set none;
         FD_ZERO(&none);
         timeval tv = {0, 0};
         return select(0, &none, nullptr, nullptr, &tv);
       },
       WSAEINVAL},
      {"a number never given", [] { return closesocket(123456789); }, WSAENOTSOCK},
      {"INVALID_SOCKET", [] { return closesocket(INVALID_SOCKET); }, WSAENOTSOCK},
  };
  for (const Case& c : cases) {
    WSASetLastError(0);
    EXPECT_EQ(c.call(), SOCKET_ERROR) << c.name;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.name;
  }
}

TEST_F(SocketTableTest, NamesPeekAndPeerClose) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  SOCKET client = wsatest::ConnectTo(port);
  sockaddr_in peer = {};
  int len = sizeof peer;
  SOCKET server = accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
  ASSERT_NE(server, INVALID_SOCKET);
  EXPECT_EQ(len, 16);
  sockaddr_in local = {};
  len = sizeof local;
  ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&local), &len), 0);
  EXPECT_EQ(peer.sin_port, local.sin_port);
  EXPECT_STREQ(inet_ntoa(peer.sin_addr), "127.0.0.1");
  ASSERT_EQ(getpeername(client, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(ntohs(peer.sin_port), port);

  std::string data(2000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  // The first half waits for the second (MSG_MORE); the stream is the same.
  ASSERT_EQ(send(server, data.data(), 1000, MSG_MORE), 1000);
  ASSERT_EQ(send(server, data.data() + 1000, 1000, 0), 1000);
  ASSERT_EQ(closesocket(server), 0);
  char peeked[1024];
  int n = recv(client, peeked, sizeof peeked, MSG_PEEK);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(peeked, n), data.substr(0, n));
  std::string got;
  char buf[512];
  while ((n = recv(client, buf, sizeof buf, 0)) > 0) got.append(buf, n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, data);
  EXPECT_EQ(recv(client, peeked, sizeof peeked, MSG_PEEK), 0);
}

TEST_F(SocketTableTest, NonBlockingModeAndPendingBytes) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(listener, FIONBIO, &on), 0);
  EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  SOCKET client = wsatest::ConnectTo(port);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  ASSERT_EQ(select(0, &readable, nullptr, nullptr, nullptr), 1);
  SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  char buf[8];
  // The accepted socket is non-blocking like its listener.
  EXPECT_EQ(recv(server, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  FD_ZERO(&readable);
  FD_SET(server, &readable);
  ASSERT_EQ(select(0, &readable, nullptr, nullptr, nullptr), 1);
  u_long pending = 0;
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 5u);
  u_long off = 0;
  ASSERT_EQ(ioctlsocket(server, FIONBIO, &off), 0);
  EXPECT_EQ(recv(server, buf, sizeof buf, 0), 5);
}

// An accepted socket takes its listener's TCP_NODELAY and send time-out (the server sets them
// once on the listener for all its connections).
TEST_F(SocketTableTest, AnAcceptedSocketTakesTheListenersNoDelayAndSendTimeOut) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  const BOOL on = TRUE;
  const DWORD ms = 100;
  ASSERT_EQ(setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                       sizeof on),
            0);
  ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
                       sizeof ms),
            0);
  SOCKET client = wsatest::ConnectTo(port);
  SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  int value = 0;
  int length = sizeof value;
  ASSERT_EQ(getsockopt(server, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length),
            0);
  EXPECT_NE(value, 0);
  length = sizeof value;
  ASSERT_EQ(getsockopt(server, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_GE(value, 100);  // as the kernel's clock ticks round it
  EXPECT_LT(value, 120);
  closesocket(server);
  closesocket(client);
  closesocket(listener);
}

// A listener that defers its connections offers a silent one to accept only once it sends.
TEST_F(SocketTableTest, ADeferringListenerOffersAConnectionOnceItHasSentData) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  const int seconds = 5;
  ASSERT_EQ(setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT,
                       reinterpret_cast<const char*>(&seconds), sizeof seconds),
            0);
  auto offered = [listener](long ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    timeval wait = {ms / 1000, ms % 1000 * 1000};
    return select(0, &set, nullptr, nullptr, &wait);
  };
  SOCKET client = wsatest::ConnectTo(port);
  EXPECT_EQ(offered(300), 0) << "connected, nothing sent yet";
  ASSERT_EQ(send(client, "G", 1, 0), 1);
  EXPECT_EQ(offered(3000), 1);
  SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  char byte = 0;
  EXPECT_EQ(recv(server, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'G');
  int value = 0;
  int length = sizeof value;
  EXPECT_EQ(getsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, reinterpret_cast<char*>(&value),
                       &length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  closesocket(server);
  closesocket(client);
  closesocket(listener);
}

// The TCP_CORK values the layer set, in order. (<netinet/tcp.h>, which names it, cannot sit
// beside winsock.h.)
constexpr int kTcpCork = 3;
std::vector<int> gCorks;
int RecordedSetsockopt(int fd, int level, int name, const void* value, unsigned len) {
  if (level == IPPROTO_TCP && name == kTcpCork) gCorks.push_back(*static_cast<const int*>(value));
  return kLibc.setsockopt(fd, level, name, value, len);
}

// A send from a file longer than one of sendfile's 64 KiB pieces is corked, and uncorked however
// it ends: a socket left corked would hold its last segment back.
TEST_F(SocketTableTest, ALongSendFromAFileIsCorkedAndAlwaysUncorked) {
  char name[] = "/tmp/sendfile-test.XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ScopedSysCall<&Table::setsockopt> corks(RecordedSetsockopt);
  Pair p = wsatest::MakePair();
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    for (int n; got.size() < data.size() + 100 &&
                (n = recv(p.server, buffer, sizeof buffer, 0)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });

  gCorks.clear();
  EXPECT_EQ(winsock::SendFromFile(p.client, fd, 0, static_cast<int>(data.size())),
            static_cast<int>(data.size()));
  EXPECT_EQ(gCorks, (std::vector<int>{1, 0}));
  gCorks.clear();
  EXPECT_EQ(winsock::SendFromFile(p.client, fd, 0, 100), 100);
  EXPECT_TRUE(gCorks.empty()) << "one piece needs no cork";
  {
    ScopedSysFault<&Table::sendfile> fault(1, EIO);
    gCorks.clear();
    EXPECT_EQ(winsock::SendFromFile(p.client, fd, 0, static_cast<int>(data.size())), -1);
    EXPECT_NE(WSAGetLastError(), 0);
    EXPECT_EQ(gCorks, (std::vector<int>{1, 0}));
  }
  shutdown(p.client, SD_SEND);
  reader.join();
  EXPECT_TRUE(got == data + data.substr(0, 100)) << got.size();
  close(fd);
}

// With a send time-out a send to a peer that reads nothing comes back: with the count of what the
// socket took, or, once nothing more fits, with WSAETIMEDOUT; the option reads back as set
// (to the kernel's tick). FIONWRITE tells what the send queue holds, less once the peer reads.
TEST_F(SocketTableTest, SendTimeOutBoundsASendToAPeerThatDoesNotRead) {
  Pair p = wsatest::MakePair();
  const DWORD ms = 50;
  ASSERT_EQ(setsockopt(p.client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
                       sizeof ms),
            0);
  int value = 0;
  int length = sizeof value;
  ASSERT_EQ(getsockopt(p.client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_GE(value, 50);  // as the kernel's clock ticks round it
  EXPECT_LT(value, 70);
  std::vector<char> big(32 << 20, 'x');
  const int first = send(p.client, big.data(), static_cast<int>(big.size()), 0);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, static_cast<int>(big.size()));
  std::int64_t sent = std::max(first, 0);
  // The buffers on both ends may still grow for a while; then nothing more is taken.
  int rc = 0;
  for (int i = 0; i < 1000 && rc != SOCKET_ERROR; ++i) {
    rc = send(p.client, big.data(), static_cast<int>(big.size()), 0);
    if (rc != SOCKET_ERROR) {
      EXPECT_LT(rc, static_cast<int>(big.size()));
      sent += rc;
    }
  }
  EXPECT_EQ(rc, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // A non-blocking socket that is full says so at once, as before.
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(p.client, FIONBIO, &on), 0);
  EXPECT_EQ(send(p.client, big.data(), static_cast<int>(big.size()), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // What the send queue still holds, and less of it once the peer reads.
  u_long queued = 0;
  ASSERT_EQ(ioctlsocket(p.client, FIONWRITE, &queued), 0);
  EXPECT_GT(queued, 0u);
  // The peer reads a part of what was taken, never more: the buffers' sizes (and so the bytes
  // taken) vary with the machine, and a receive past the last byte would wait for ever.
  char scrap[64 * 1024];
  const std::int64_t part = std::min<std::int64_t>(sent, 1 << 20);
  for (std::int64_t read = 0; read < part;) {
    const auto wanted = std::min<std::int64_t>(sizeof scrap, part - read);
    const int n = recv(p.server, scrap, static_cast<int>(wanted), 0);
    ASSERT_GT(n, 0);
    read += n;
  }
  u_long later = queued;
  for (int i = 0; i < 100 && later >= queued; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ioctlsocket(p.client, FIONWRITE, &later), 0);
  }
  EXPECT_LT(later, queued);
}

// The setups of the fault runs: a fresh socket, a bound one, a connected pair, a pair with a byte
// waiting for the client. Each installs the fault after its setup and reports whether the call
// failed.
using FaultRun = std::function<bool(int err)>;
using Call = std::function<int(const Pair&)>;

template <auto Member>
FaultRun OnSocket(std::function<int(SOCKET)> call, bool bound = false) {
  return [call, bound](int err) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = wsatest::Loopback(0);
    if (bound) bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ScopedSysFault<Member> fault(1, err);
    return call(s) == SOCKET_ERROR;
  };
}

template <auto Member>
FaultRun OnPair(Call call, bool byteWaiting = false) {
  return [call, byteWaiting](int err) {
    Pair p = wsatest::MakePair();
    if (byteWaiting) {
      send(p.server, "x", 1, 0);
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(p.client, &readable);
      select(0, &readable, nullptr, nullptr, nullptr);
    }
    ScopedSysFault<Member> fault(1, err);
    return call(p) == SOCKET_ERROR;
  };
}

// Fails the first call of one table entry with an errno, runs the WinSock call that reaches it,
// and checks that a failure never reports anything but a WinSock code. The errnos mix rows of the
// table with ones it has no row for (the whole errno range is wsa_errors_test's); every run makes
// its own connections, so the list stays short.
TEST_F(SocketTableTest, EveryInjectedErrnoBecomesAWinsockCode) {
  auto bindLoopback = [](SOCKET s) {
    sockaddr_in a = wsatest::Loopback(0);
    return bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  };
  auto connectToListener = [](const Pair& p) {
    sockaddr_in a;
    int len = sizeof a;
    getsockname(p.listener, reinterpret_cast<sockaddr*>(&a), &len);
    return connect(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&a), sizeof a);
  };
  auto acceptPending = [&](const Pair& p) {
    return accept(p.listener, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0;
  };
  struct Case {
    const char* name;
    FaultRun run;
  };
  const Case cases[] = {
      {"socket",
       [](int err) {
         ScopedSysFault<&Table::socket> fault(1, err);
         return socket(AF_INET, SOCK_STREAM, 0) == INVALID_SOCKET;
       }},
      {"bind", OnSocket<&Table::bind>(bindLoopback)},
      {"setsockopt in bind", OnSocket<&Table::setsockopt>(bindLoopback)},
      {"listen", OnSocket<&Table::listen>([](SOCKET s) { return listen(s, 5); }, true)},
      {"fcntl in listen",
       OnSocket<&Table::set_nonblocking>([](SOCKET s) { return listen(s, 5); }, true)},
      {"connect", OnPair<&Table::connect>(connectToListener)},
      {"accept",
       [&](int err) {
         u_short port = 0;
         SOCKET l = wsatest::Listen(&port);
         wsatest::ConnectTo(port);
         ScopedSysFault<&Table::accept4> fault(1, err);
         return acceptPending(Pair{l}) == SOCKET_ERROR;
       }},
      {"recv", OnPair<&Table::recv>(
                   [](const Pair& p) {
                     char b[4];
                     return recv(p.client, b, sizeof b, 0);
                   },
                   true)},
      {"send", OnPair<&Table::send>([](const Pair& p) { return send(p.client, "x", 1, 0); })},
      {"select", OnPair<&Table::poll>(
                     [](const Pair& p) {
                       fd_set readable;
                       FD_ZERO(&readable);
                       FD_SET(p.client, &readable);
                       timeval tv = {1, 0};
                       return select(0, &readable, nullptr, nullptr, &tv);
                     },
                     true)},
      {"shutdown",
       OnPair<&Table::shutdown>([](const Pair& p) { return shutdown(p.client, SD_SEND); })},
      {"getsockname", OnPair<&Table::getsockname>([](const Pair& p) {
         sockaddr_in a;
         int len = sizeof a;
         return getsockname(p.client, reinterpret_cast<sockaddr*>(&a), &len);
       })},
      {"getpeername", OnPair<&Table::getpeername>([](const Pair& p) {
         sockaddr_in a;
         int len = sizeof a;
         return getpeername(p.client, reinterpret_cast<sockaddr*>(&a), &len);
       })},
      {"getsockopt", OnPair<&Table::getsockopt>([](const Pair& p) {
         int v;
         int len = sizeof v;
         return getsockopt(p.client, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&v), &len);
       })},
      {"ioctlsocket FIONBIO", OnPair<&Table::set_nonblocking>([](const Pair& p) {
         u_long on = 1;
         return ioctlsocket(p.client, FIONBIO, &on);
       })},
      {"ioctlsocket FIONREAD", OnPair<&Table::bytes_readable>([](const Pair& p) {
         u_long n;
         return ioctlsocket(p.client, FIONREAD, &n);
       })},
      {"ioctlsocket FIONWRITE", OnPair<&Table::bytes_unsent>([](const Pair& p) {
         u_long n;
         return ioctlsocket(p.client, FIONWRITE, &n);
       })},
      {"gethostname",
       [](int err) {
         char name[64];
         ScopedSysFault<&Table::host_name> fault(1, err);
         return gethostname(name, sizeof name) == SOCKET_ERROR;
       }},
  };
  const int errnos[] = {EPERM,  ENOENT,     EINTR,      EIO,      EBADF,        EAGAIN,
                        ENOMEM, EACCES,     EFAULT,     EINVAL,   EMFILE,       ENOSPC,
                        EPIPE,  ENOSYS,     EPROTO,     EOPNOTSUPP, EADDRINUSE, ECONNRESET,
                        ENOBUFS, ENOTCONN,  ETIMEDOUT,  ECONNREFUSED, EHOSTUNREACH, EHWPOISON};
  const int kMayPass = 2;  // EINTR is retried; a blocking accept waits out EAGAIN
  for (const Case& c : cases) {
    int failures = 0;
    for (int err : errnos) {
      WSASetLastError(0);
      if (c.run(err)) {
        ++failures;
        EXPECT_GE(WSAGetLastError(), WSABASEERR) << c.name << " with errno " << err;
      }
      // Drop the sockets of this run.
      ASSERT_EQ(WSACleanup(), 0);
      WSADATA data;
      ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    }
    EXPECT_GE(failures, static_cast<int>(std::size(errnos)) - kMayPass) << c.name;
  }
  ScopedSysFault<&Table::ignore_sigpipe> fault(1, EPERM);
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSASYSNOTREADY);
}

}  // namespace
