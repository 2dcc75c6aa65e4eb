// Loopback peers and the registering fixture of loopback.h.
#include "loopback.h"

#include <thread>

namespace wsatest {

void WinsockTest::SetUp() {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
}

void WinsockTest::TearDown() {
  // Each WSACleanup undoes one WSAStartup, so the loop repeats until a call fails because no
  // registration is left; the bound of 100 stops a cleanup that keeps succeeding from hanging the
  // test.
  for (int i = 0; i < 100 && WSACleanup() == 0; ++i) {
  }
}

sockaddr_in Loopback(u_short port) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

SOCKET Listen(u_short* port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  int len = sizeof addr;
  // The chain stops at the first failure, so WSAGetLastError reports that call. Port 0 in addr
  // becomes the real port only through getsockname after bind.
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, 5) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "listener: " << WSAGetLastError();
    return INVALID_SOCKET;
  }
  *port = ntohs(addr.sin_port);
  return s;
}

SOCKET ConnectTo(u_short port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(port);
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "connect: " << WSAGetLastError();
    return INVALID_SOCKET;
  }
  return s;
}

// One thread can play both sides, since the listener's backlog lets connect finish before accept
// is called.
Pair MakePair() {
  Pair p;
  u_short port = 0;
  p.listener = Listen(&port);
  p.client = ConnectTo(port);
  p.server = accept(p.listener, nullptr, nullptr);
  if (p.server == INVALID_SOCKET) ADD_FAILURE() << "accept: " << WSAGetLastError();
  return p;
}

void Reset(SOCKET s) {
  // On with zero seconds: closesocket discards unsent data instead of closing gracefully.
  linger l = {1, 0};
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l), 0);
  EXPECT_EQ(closesocket(s), 0);
}

// A counter already past n also ends the wait.
void AwaitCount(const std::atomic<int>& counter, int n) {
  while (counter.load() < n) std::this_thread::yield();
}

}  // namespace wsatest
