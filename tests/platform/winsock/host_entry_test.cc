// gethostname, gethostbyname and gethostbyaddr: the entry's shape, one entry per thread, the
// local host for an empty name, and failures as WinSock codes. Names are dotted addresses or
// answers of an injected resolver, so no test asks the network.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "loopback.h"
#include "platform/winsock/sys.h"
#include "platform/winsock/winsock.h"

namespace {

using winsock::sys::ScopedSysCall;
using winsock::sys::ScopedSysFault;
using winsock::sys::Table;

class HostEntryTest : public wsatest::WinsockTest {};

std::uint32_t FirstAddress(const hostent* h) {
  std::uint32_t a;
  std::memcpy(&a, h->h_addr_list[0], sizeof a);
  return ntohl(a);
}

TEST_F(HostEntryTest, DottedNameGivesAnEntryNamedByIt) {
  hostent* h = gethostbyname("10.1.2.3");
  ASSERT_NE(h, nullptr) << WSAGetLastError();
  EXPECT_STREQ(h->h_name, "10.1.2.3");
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  EXPECT_EQ(FirstAddress(h), 0x0a010203u);
  EXPECT_EQ(h->h_addr_list[1], nullptr);
  EXPECT_EQ(h->h_aliases[0], nullptr);
}

// glibc's gethostbyname shares one buffer between all threads; here each thread has its own.
TEST_F(HostEntryTest, EntryBelongsToTheThreadThatLookedItUp) {
  std::atomic<int> step{0};
  std::string seen;
  std::thread first([&] {
    hostent* h = gethostbyname("10.0.0.1");
    step = 1;
    wsatest::AwaitCount(step, 2);
    seen = h ? std::string(h->h_name) + " " + std::to_string(FirstAddress(h)) : "null";
  });
  wsatest::AwaitCount(step, 1);
  std::thread([] { gethostbyname("10.9.8.7"); }).join();
  step = 2;
  first.join();
  EXPECT_EQ(seen, "10.0.0.1 " + std::to_string(0x0a000001u));
}

int NamedHost(char* name, size_t size) {
  std::snprintf(name, size, "127.0.0.1");
  return 0;
}

int PeerName(const void*, unsigned, char* host, unsigned hostLen, char*, unsigned, int) {
  std::snprintf(host, hostLen, "peer.example");
  return 0;
}

TEST_F(HostEntryTest, LocalNameReverseLookupAndFailures) {
  ScopedSysCall<&Table::host_name> local(NamedHost);
  char name[16];
  ASSERT_EQ(gethostname(name, sizeof name), 0);  // a size_t length reaches the layer too
  EXPECT_STREQ(name, "127.0.0.1");
  EXPECT_EQ(gethostname(name, 9), SOCKET_ERROR);  // no room for the terminating zero
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  hostent* h = gethostbyname("");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "127.0.0.1");

  std::uint32_t address = htonl(0x7f000001);
  {
    ScopedSysCall<&Table::getnameinfo> reverse(PeerName);
    h = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "peer.example");
    EXPECT_EQ(FirstAddress(h), 0x7f000001u);
  }
  {
    ScopedSysFault<&Table::getnameinfo> fails(1, 0);
    EXPECT_EQ(gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET), nullptr);
    EXPECT_GE(WSAGetLastError(), WSABASEERR);
  }
  EXPECT_EQ(gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_UNSPEC), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

}  // namespace
