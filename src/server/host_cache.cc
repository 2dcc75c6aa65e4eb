// HostCache's construction and the copy of a host entry.
#include "server/host_cache.h"

#include <cstdio>
#include <cstring>

namespace server {

// Copies what a lookup returned into storage the server owns, and fills a cache slot's two texts,
// a null text becoming an empty one.
std::optional<HostEntry> CopyHostEntry(const wsa::hostent* entry) {
  if (entry == nullptr) return std::nullopt;
  HostEntry copy;
  if (entry->h_name != nullptr) copy.Name = entry->h_name;
  // Each address is read as one 32-bit value, so an entry with another address length keeps its
  // name but gets no addresses.
  if (entry->h_length == 4 && entry->h_addr_list != nullptr) {
    for (char** address = entry->h_addr_list; *address != nullptr; ++address) {
      std::uint32_t value;
      std::memcpy(&value, *address, sizeof value);
      copy.Addresses.push_back(value);
    }
  }
  return copy;
}

HostCache::HostCache(const char* addressText, const char* hostName) {
  std::snprintf(AddrText, sizeof AddrText, "%s", addressText != nullptr ? addressText : "");
  std::snprintf(HostName, sizeof HostName, "%s", hostName != nullptr ? hostName : "");
}

}  // namespace server
