// Loopback peers for the socket layer's tests, made through the layer itself on 127.0.0.1 with
// ports the kernel picks, and the fixture that registers with WSAStartup and drops every
// registration afterwards (which also closes whatever a test left open).
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "platform/winsock/winsock.h"

namespace wsatest {

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

sockaddr_in Loopback(u_short port);

// A listening socket on 127.0.0.1 and the port it got.
SOCKET Listen(u_short* port);
SOCKET ConnectTo(u_short port);

// A connected pair and the listener it came through.
struct Pair {
  SOCKET listener = INVALID_SOCKET;
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
};
Pair MakePair();

// Closes a socket abortively (SO_LINGER 0), so that the peer sees a reset.
void Reset(SOCKET s);

// Waits until a counter reaches n, yielding; the test's own time-out ends a hang.
void AwaitCount(const std::atomic<int>& counter, int n);

}  // namespace wsatest
