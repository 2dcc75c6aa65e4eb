// Which stored copies an answer to a request that changes the resource makes unusable: a
// POST, PUT, DELETE or PATCH answered with a 2xx or 3xx status changed what its URL gives, and
// maybe what its answer's Location and Content-Location name; those count only on the URL's
// own host (another host's copies are not this origin's to retire).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace proxy {

// Whether the request line's method is one that changes the resource.
bool IsUnsafeMethod(std::string_view requestLine);

// The request lines ("GET <absolute URL> HTTP/1.1") of the copies to retire after the answer
// `responseHead` with `status` to `requestLine` (its URL absolute, as the client sent it):
// none unless the method is unsafe and the status 2xx or 3xx.
std::vector<std::string> InvalidatedRequests(std::string_view requestLine, int status,
                                             std::string_view responseHead);

}  // namespace proxy
