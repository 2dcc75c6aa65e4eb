// select over poll with WinSock's fd_set: the count per set, urgent data in the exception set,
// listeners, time-outs, a closed socket, accept after a readable select, and the connection a
// select on a listener holds for the accept.
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "platform/winsock/sys.h"
#include "platform/winsock/winsock.h"

namespace {

using winsock::sys::ScopedSysFault;
using winsock::sys::Table;
using wsatest::Pair;

class SelectTest : public wsatest::WinsockTest {};

fd_set SetOf(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  return set;
}

// Waits up to 5 s for a socket to be ready in one set.
void AwaitReady(SOCKET s, bool urgent) {
  fd_set set = SetOf(s);
  timeval tv = {5, 0};
  int n = urgent ? select(0, nullptr, nullptr, &set, &tv) : select(0, &set, nullptr, nullptr, &tv);
  ASSERT_EQ(n, 1);
}

TEST_F(SelectTest, FdSetHoldsEachSocketOnceUpToItsSize) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(5000u, &set);
  FD_SET(5000u, &set);
  FD_SET(7u, &set);
  EXPECT_EQ(set.fd_count, 2u);
  EXPECT_TRUE(FD_ISSET(5000u, &set));
  FD_CLR(5000u, &set);
  EXPECT_FALSE(FD_ISSET(5000u, &set));
  EXPECT_TRUE(FD_ISSET(7u, &set));
  for (SOCKET s = 100; s < 200; ++s) FD_SET(s, &set);
  EXPECT_EQ(set.fd_count, static_cast<unsigned>(FD_SETSIZE));
}

// The result counts a socket once per set it is ready in; urgent data alone makes a socket
// exceptional, not readable (a recv would wait for normal data).
TEST_F(SelectTest, CountsEachSetASocketIsReadyIn) {
  struct Case {
    const char* name;
    bool normal;  // normal data waiting
    bool urgent;  // an out-of-band byte waiting
    bool inRead;
    bool inExcept;
    int count;
    bool readable;
    bool exceptional;
  };
  const Case cases[] = {
      {"nothing", false, false, true, true, 0, false, false},
      {"data, read set", true, false, true, false, 1, true, false},
      {"data, both sets", true, false, true, true, 1, true, false},
      {"urgent only, both sets", false, true, true, true, 1, false, true},
      {"urgent only, read set", false, true, true, false, 0, false, false},
      {"data and urgent, both sets", true, true, true, true, 2, true, true},
      {"data and urgent, exception set", true, true, false, true, 1, false, true},
  };
  for (const Case& c : cases) {
    Pair p = wsatest::MakePair();
    if (c.normal) {
      ASSERT_EQ(send(p.server, "data", 4, 0), 4);
    }
    if (c.urgent) {
      ASSERT_EQ(send(p.server, "!", 1, MSG_OOB), 1);
    }
    if (c.normal || c.urgent) AwaitReady(p.client, c.urgent);
    fd_set readSet = SetOf(p.client);
    fd_set exceptSet = SetOf(p.client);
    timeval now = {0, 0};
    int n = select(0, c.inRead ? &readSet : nullptr, nullptr, c.inExcept ? &exceptSet : nullptr,
                   &now);
    EXPECT_EQ(n, c.count) << c.name;
    if (c.inRead) {
      EXPECT_EQ(FD_ISSET(p.client, &readSet), c.readable) << c.name;
    }
    if (c.inExcept) {
      EXPECT_EQ(FD_ISSET(p.client, &exceptSet), c.exceptional) << c.name;
    }
    closesocket(p.client);
    closesocket(p.server);
    closesocket(p.listener);
  }
}

// A select over more sockets than a connection's wait uses: every socket is looked at, and each
// set keeps its ready sockets in their order.
TEST_F(SelectTest, ManySocketsKeepTheirReadyOnesInOrder) {
  constexpr int kPairs = 12;
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i) pairs.push_back(wsatest::MakePair());
  for (int i = 0; i < kPairs; i += 3) {
    ASSERT_EQ(send(pairs[i].server, "data", 4, 0), 4);
    AwaitReady(pairs[i].client, false);
  }
  fd_set readSet;
  fd_set writeSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  for (int i = kPairs - 1; i >= 0; --i) FD_SET(pairs[i].client, &readSet);  // last first
  for (int i = 0; i < kPairs; i += 2) FD_SET(pairs[i].client, &writeSet);
  timeval now = {0, 0};
  EXPECT_EQ(select(0, &readSet, &writeSet, nullptr, &now), kPairs / 3 + kPairs / 2);
  ASSERT_EQ(readSet.fd_count, static_cast<unsigned>(kPairs / 3));
  for (unsigned k = 0; k < readSet.fd_count; ++k) {
    EXPECT_EQ(readSet.fd_array[k], pairs[kPairs - 3 - 3 * k].client) << k;
  }
  ASSERT_EQ(writeSet.fd_count, static_cast<unsigned>(kPairs / 2));
  for (unsigned k = 0; k < writeSet.fd_count; ++k) {
    EXPECT_EQ(writeSet.fd_array[k], pairs[2 * k].client) << k;
  }
  for (Pair& p : pairs) {
    closesocket(p.client);
    closesocket(p.server);
    closesocket(p.listener);
  }
}

TEST_F(SelectTest, ListenersWritersTimeOutAndPeerClose) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  fd_set set = SetOf(listener);
  timeval shortWait = {0, 20000};
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &shortWait), 0);
  EXPECT_EQ(set.fd_count, 0u);

  SOCKET client = wsatest::ConnectTo(port);
  set = SetOf(listener);
  EXPECT_EQ(select(0, &set, nullptr, nullptr, nullptr), 1);
  SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);

  // Two sockets in the write set, one in the read set with nothing to read.
  fd_set readSet = SetOf(client);
  fd_set writeSet = SetOf(client);
  FD_SET(server, &writeSet);
  EXPECT_EQ(select(0, &readSet, &writeSet, nullptr, &shortWait), 2);
  EXPECT_EQ(readSet.fd_count, 0u);
  EXPECT_EQ(writeSet.fd_count, 2u);

  // A peer's close makes the socket readable, so that recv can report it.
  ASSERT_EQ(closesocket(server), 0);
  readSet = SetOf(client);
  EXPECT_EQ(select(0, &readSet, nullptr, nullptr, nullptr), 1);
  char buf[4];
  EXPECT_EQ(recv(client, buf, sizeof buf, 0), 0);
}

TEST_F(SelectTest, ClosedSocketInASetIsNotSock) {
  Pair p = wsatest::MakePair();
  SOCKET gone = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(closesocket(gone), 0);
  fd_set set = SetOf(p.client);
  FD_SET(gone, &set);
  timeval tv = {0, 0};
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// A connection that vanished between a readable select and accept: the accept loop holds a lock
// across accept, so accept must answer at once (WSAECONNRESET, "continue") rather than wait for
// the next client. Without a select before it, a blocking accept waits as WinSock's does.
TEST_F(SelectTest, AcceptAfterAReadableSelectNeverWaits) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  wsatest::ConnectTo(port);
  {
    // The select's own look at the queue fails, its poll sees the connection, and the accept's
    // look fails too.
    ScopedSysFault<&Table::accept4> vanished(1, EAGAIN, true);
    fd_set set = SetOf(listener);
    ASSERT_EQ(select(0, &set, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  }
  {
    ScopedSysFault<&Table::accept4> vanished(1, EAGAIN);
    EXPECT_NE(accept(listener, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(vanished.count(), 2);
  }
}

// A select on a listener alone takes the connection it sees off the queue and holds it: the
// accept then gives it without another look, a wider select reports the listener at once, and a
// listener closed with one held ends that connection.
TEST_F(SelectTest, ASelectOnAListenerHoldsTheConnectionForTheAccept) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  SOCKET client = wsatest::ConnectTo(port);
  fd_set set = SetOf(listener);
  ASSERT_EQ(select(0, &set, nullptr, nullptr, nullptr), 1);
  {
    ScopedSysFault<&Table::accept4> none(1, EAGAIN, true);
    sockaddr_in peer = {};
    int length = sizeof peer;
    SOCKET server = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_EQ(send(server, "x", 1, 0), 1);
    char byte = 0;
    EXPECT_EQ(recv(client, &byte, 1, 0), 1);
    closesocket(server);
  }

  SOCKET second = wsatest::ConnectTo(port);
  set = SetOf(listener);
  ASSERT_EQ(select(0, &set, nullptr, nullptr, nullptr), 1);
  Pair other = wsatest::MakePair();
  fd_set wide = SetOf(listener);
  FD_SET(other.client, &wide);
  timeval never = {5, 0};
  EXPECT_EQ(select(0, &wide, nullptr, nullptr, &never), 1);
  EXPECT_TRUE(FD_ISSET(listener, &wide));

  ASSERT_EQ(closesocket(listener), 0);
  fd_set readSet = SetOf(second);
  ASSERT_EQ(select(0, &readSet, nullptr, nullptr, &never), 1);
  char buf[4];
  EXPECT_LE(recv(second, buf, sizeof buf, 0), 0);
  closesocket(second);
  closesocket(client);
}

}  // namespace
