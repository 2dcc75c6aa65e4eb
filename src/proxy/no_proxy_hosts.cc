// The NoProxy list: the names and address patterns the proxy reaches directly.
#include "proxy/no_proxy_hosts.h"

#include <array>
#include <charconv>
#include <optional>

namespace proxy {
namespace {

// The four bytes of a dotted address, or none when the text is no such address.
std::optional<std::array<int, 4>> DottedAddress(std::string_view host) {
  std::array<int, 4> bytes{};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= host.size() || host[at] != '.') return std::nullopt;
      ++at;
    }
    const char* begin = host.data() + at;
    // from_chars stops at the first non-digit and reads decimal even after a leading zero, so
    // "010" gives 10.
    const auto [end, error] = std::from_chars(begin, host.data() + host.size(), bytes[i]);
    if (error != std::errc() || end == begin || bytes[i] > 255) return std::nullopt;
    at += static_cast<std::size_t>(end - begin);
  }
  if (at != host.size()) return std::nullopt;
  return bytes;
}

bool PatternMatches(std::string_view pattern, const std::array<int, 4>& address) {
  while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
  while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
  // A blank entry, as between two commas, would otherwise skip the loop and match every address.
  if (pattern.empty()) return false;
  for (int i = 0; i < 4 && !pattern.empty(); ++i) {
    const std::size_t dot = pattern.find('.');
    const std::string_view part = pattern.substr(0, dot);
    // When the pattern runs out the loop ends, so "192.168" or "192.168." matches any address
    // starting with those two bytes.
    pattern = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
    if (part == "*") continue;
    int value = -1;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The number must fill its part: "1*" or an empty part between dots fails the whole pattern.
    if (error != std::errc() || end != part.data() + part.size() || value != address[i])
      return false;
  }
  return true;
}

}  // namespace

bool IsNoProxyHost(std::string_view noProxy, std::string_view host) {
  if (noProxy.empty() || host.empty()) return false;
  const std::optional<std::array<int, 4>> address = DottedAddress(host);
  // Names are searched for in the unsplit list, so commas and spaces play no part here.
  if (!address) return noProxy.find(host) != std::string_view::npos;
  while (!noProxy.empty()) {
    const std::size_t comma = noProxy.find(',');
    if (PatternMatches(noProxy.substr(0, comma), *address)) return true;
    // After the last entry, npos + 1 would wrap to 0, remove nothing and loop forever.
    if (comma == std::string_view::npos) break;
    noProxy.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace proxy
