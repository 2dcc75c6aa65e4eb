// Host lookups over gethostname, getaddrinfo and getnameinfo (through sys.h), with the resolver's
// codes turned into WinSock's.
#include "platform/winsock/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/winsock/socket_table.h"
#include "platform/winsock/sys.h"
#include "platform/winsock/wsa_errors.h"

namespace winsock {

int LocalHostName(char* name, int size) {
  if (!RequireStartup()) return -1;
  if (!name || size <= 0) return Fail(WSAEFAULT);
  char buf[256] = {};
  // One byte is held back so that the zeroed buffer still ends in a zero if a long name is cut off
  // without one.
  if (sys::calls.host_name(buf, sizeof buf - 1) != 0) return FailErrno();
  size_t len = std::strlen(buf);
  // The zero counts too: a 4-letter name needs size 5, and with size 4 nothing is written. The
  // cast relies on size being positive, as checked above.
  if (len + 1 > static_cast<size_t>(size)) return Fail(WSAEFAULT);
  std::memcpy(name, buf, len + 1);
  return 0;
}

bool LookupHostByName(const char* name, HostRecord* out) {
  if (!RequireStartup()) return false;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  // With no socket type given, getaddrinfo repeats each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  int rc = sys::calls.getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) {
    // errno goes along because EAI_SYSTEM leaves the actual cause there.
    Fail(WsaErrorFromLookup(rc, errno));
    return false;
  }
  if (!list) {
    Fail(WSANO_DATA);
    return false;
  }
  HostRecord record;
  // The resolver sets ai_canonname on the first entry only.
  record.name = list->ai_canonname ? list->ai_canonname : name;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
    std::uint32_t address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    // Repeats are dropped while the resolver's order stays: A, B, A gives A, B.
    if (std::find(record.addresses.begin(), record.addresses.end(), address) ==
        record.addresses.end()) {
      record.addresses.push_back(address);
    }
  }
  // Name and addresses are copies by now, so the record outlives the list.
  sys::calls.freeaddrinfo(list);
  if (record.addresses.empty()) {
    Fail(WSANO_DATA);
    return false;
  }
  *out = std::move(record);
  return true;
}

bool LookupHostByAddress(std::uint32_t address, HostRecord* out) {
  if (!RequireStartup()) return false;
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST] = {};
  // Without NI_NAMEREQD an address with no name would succeed and return its own digits as the
  // host.
  int rc = sys::calls.getnameinfo(&sa, sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    Fail(WsaErrorFromLookup(rc, errno));
    return false;
  }
  out->name = host;
  out->addresses = {address};
  return true;
}

}  // namespace winsock
