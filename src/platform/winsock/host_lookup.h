// Host names and addresses for gethostname, gethostbyname and gethostbyaddr, over getaddrinfo
// and getnameinfo (reentrant: glibc's gethostbyname and gethostbyaddr share one static buffer
// between all threads). Plain types, so that both halves of the layer include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winsock {

struct HostRecord {
  std::string name;                      // the canonical name, or the one found in reverse
  std::vector<std::uint32_t> addresses;  // IPv4, network byte order, first as the resolver ranks
};

// gethostname into name[size]; WSAEFAULT when it does not fit with its terminating zero.
int LocalHostName(char* name, int size);
// Forward lookup of a name or a dotted address (getaddrinfo with AI_CANONNAME). False with the
// thread's last error set (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_DATA, ...).
bool LookupHostByName(const char* name, HostRecord* out);
// Reverse lookup of an IPv4 address in network byte order (getnameinfo with NI_NAMEREQD).
bool LookupHostByAddress(std::uint32_t address, HostRecord* out);

}  // namespace winsock
