// The requests a client wrote at once on a proxy connection, served one after the other in the
// order they came; the connection closes after the last of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "server/request.h"

namespace proxy {

// Whether the request at the start of `text` may have one behind it that is served in the same
// loop: its method is GET, HEAD or OPTIONS (a request that changes something is never followed
// by one the client sent before it saw the answer).
bool MayBeFollowed(std::string_view text);

// Whether `text` starts as a request for an http:// URL, the only kind the loop serves itself.
bool IsHttpRequest(std::string_view text);

// Serves the request in the connection's buffer and the pipelined ones behind it with `serve`
// (one request each); the result is the last one's.
int ServePipeline(server::Request& r, int (*serve)(server::Request&));

}  // namespace proxy
