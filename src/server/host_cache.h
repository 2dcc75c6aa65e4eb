// HostCache: the name lookup one connection slot remembers. The client side keeps the reverse
// lookup of the first client served in the slot, so that a connection from the same address in
// another slot needs no lookup; the proxy side keeps the last target host's forward lookup.
// HostEntry is an owned copy of a host entry: the socket layer's entries live only until the
// same thread's next lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/winsock/wsa_types.h"

namespace server {

struct HostEntry {
  std::string Name;
  std::vector<std::uint32_t> Addresses;  // network byte order, in the resolver's order
};

// A copy of the entry; none for a null entry.
std::optional<HostEntry> CopyHostEntry(const wsa::hostent* entry);

class HostCache {
 public:
  // Copies both texts, cut to their fields.
  HostCache(const char* addressText, const char* hostName);
  virtual ~HostCache() = default;

  char HostName[128] = {};    // client: the name the reverse lookup found, "" for none
  char AddrText[32] = {};     // the dotted address
  std::uint32_t Address = 0;  // proxy: the target's address
  std::optional<HostEntry> HostEnt;  // proxy: the target's lookup result
  char TargetName[64] = {};   // proxy: the target host name looked up
  wsa::sockaddr_in SockAddr{};  // proxy: the target's first address
};

}  // namespace server
