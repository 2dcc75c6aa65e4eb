// The hosts the proxy reaches directly rather than through the parent proxy (the NoProxy list).
#pragma once

#include <string_view>

namespace proxy {

// A name is direct when the list contains it as a substring (letter case counts). A dotted
// address is compared with each comma-separated pattern of up to four dot-separated parts, each
// a number or '*': every numbered part must equal the address's byte in its place. An empty
// list names no host.
bool IsNoProxyHost(std::string_view noProxy, std::string_view host);

}  // namespace proxy
