// The forward lookup over an injected getaddrinfo: the canonical name, the resolver's order with
// repeated addresses dropped, the list freed, and a failure as a WinSock code.
#include "platform/winsock/host_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/winsock/socket_table.h"
#include "platform/winsock/sys.h"
#include "platform/winsock/wsa_errors.h"

namespace {

using winsock::sys::ScopedSysCall;
using winsock::sys::Table;

// Feeds LookupHostByName an answer list built by hand and checks the record it fills. ThreeAnswers
// chains nodes from Entry, and FreeAnswers takes them apart; the two hooks go in together, because
// the C library's freeaddrinfo must not be given nodes made with new.
addrinfo* Entry(const char* dotted, addrinfo* next) {
  auto* sa = new sockaddr_in{};
  sa->sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &sa->sin_addr);
  auto* ai = new addrinfo{};
  ai->ai_family = AF_INET;
  ai->ai_addrlen = sizeof *sa;
  ai->ai_addr = reinterpret_cast<sockaddr*>(sa);
  ai->ai_next = next;
  return ai;
}

int ThreeAnswers(const char*, const char*, const addrinfo*, addrinfo** out) {
  *out = Entry("10.0.0.2", Entry("10.0.0.1", Entry("10.0.0.2", nullptr)));
  (*out)->ai_canonname = strdup("canonical.example");
  return 0;
}

void FreeAnswers(addrinfo* list) {
  while (list) {
    // Read before the node is deleted. Only the first node has a name; for the others free gets
    // the null that addrinfo{} left.
    addrinfo* next = list->ai_next;
    free(list->ai_canonname);
    delete reinterpret_cast<sockaddr_in*>(list->ai_addr);
    delete list;
    list = next;
  }
}

// Leaves the out pointer untouched, since a failed lookup has no list to hand over.
int NoSuchName(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }

TEST(HostLookupTest, CanonicalNameAndAddressesInOrder) {
  ASSERT_EQ(winsock::Startup(), 0);
  ScopedSysCall<&Table::getaddrinfo> answers(ThreeAnswers);
  ScopedSysCall<&Table::freeaddrinfo> frees(FreeAnswers);
  winsock::HostRecord record;
  ASSERT_TRUE(winsock::LookupHostByName("alias.example", &record));
  EXPECT_EQ(record.name, "canonical.example");
  ASSERT_EQ(record.addresses.size(), 2u);
  EXPECT_EQ(ntohl(record.addresses[0]), 0x0a000002u);
  EXPECT_EQ(ntohl(record.addresses[1]), 0x0a000001u);
  {
    ScopedSysCall<&Table::getaddrinfo> none(NoSuchName);
    EXPECT_FALSE(winsock::LookupHostByName("missing.example", &record));
    EXPECT_EQ(winsock::LastError(), WSAHOST_NOT_FOUND);
  }
  EXPECT_EQ(winsock::Cleanup(), 0);
}

}  // namespace
