// Answers the proxy sends from its cache: a cached response (whole, as a 304, or as the first
// part of a resumed one), a client's open range of an interrupted cache file, and the redirect
// of a URL whose cache name is a folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"
#include "proxy/resume_range.h"
#include "server/request.h"

namespace proxy {

// Sends `header` (the cached header block, "Connection: close" added as its last line when the
// connection ends after the answer) and then, unless `headerOnly`, the file's bytes from
// `bodyStart` to `bodyEnd` (-1: its end) in blocks of 8192. False when a send failed or the
// file could not be read.
bool SendCachedFile(server::Request& r, HANDLE file, std::string header, std::int64_t bodyStart,
                    std::int64_t bodyEnd, bool headerOnly, bool closing);

// The client's open range from N of an interrupted file: the range header made from the cached
// one (with "Connection: close": the connection ends after it), then the cached body from N up
// to what the file holds. False when a send failed.
bool SendCachedRange(server::Request& r, HANDLE file, std::string_view cachedHeader,
                     const ResumePlan& plan, bool headerOnly);

// The redirect to the URL with a '/' appended, for a cached folder in cache-only mode.
void SendDirectoryRedirect(server::Request& r, std::string_view request);

}  // namespace proxy
