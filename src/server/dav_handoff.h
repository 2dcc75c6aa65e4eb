// The hand-off of WebDAV methods to the WebDAV library: which requests go to it, and the records
// it gets in place of the window and the connection, with the server's functions it calls back
// (headers, the body, the answer and its log lines, the destination check, content types, the
// folder a URL maps under and the listing rules).
#pragma once

#include <string_view>

#include "server/request.h"

namespace server {

// Whether the request goes to the library: DAV is on and the library claims the method, a method
// that begins like PUT, DELETE or MOVE taken as that write; a MOVE when it names a destination,
// by Destination or by New-Uri (which the library then reads as its Destination), so that no
// write passes the library's locks.
bool GoesToDav(Request& r);

// Whether a segment of the URL names the folder where the library keeps dead properties, which
// the web side never serves.
bool NamesPropertyStore(std::string_view url);

// Calls doDAV: kAnswered or kClose when the library answered, else the status of an answer left
// in the Request (501 without doDAV).
int HandToDav(Request& r);

}  // namespace server
