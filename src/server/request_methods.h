// The methods other than GET, HEAD and POST: OPTIONS with its Allow list, the hand-off of WebDAV
// methods to the WebDAV library, and PUT, DELETE and MOVE on the document tree for requests
// authorised to write. Each returns kAnswered, kClose, or the status of an answer left in the
// Request for the error answer (the 200 confirmations of PUT, DELETE and MOVE too).
#pragma once

#include <string>
#include <string_view>

#include "server/request.h"

namespace server {

// OPTIONS: the URL "*" or an existing file or folder gets 200 with its Allow list (and the DAV
// lines when the WebDAV library serves the path); anything else 404.
int HandleOptions(Request& r);

// Every other method: the WebDAV hand-off when DAV is on and the library claims the method, then
// PUT, DELETE and MOVE, else 501 "<method> Not Implemented".
int HandleOtherMethod(Request& r);

// A destination named by a request header (MOVE's New-Uri, COPY's Destination), checked as the
// request's own URL is: %XX decoding and the character code, the path form, "..", device names,
// the IP rules, names ending in '.', and the write authorisation of `method` (a realm must cover
// the destination and the request's credentials must pass it). An absolute "http://host/path"
// names this server only when its host is the request's Host.
enum class DestinationRefusal {
  kNone,         // *destination is set
  kPath,         // refused as a request URL is: its status and page are left in the Request
  kNotWritable,  // the request may not write there
  kOtherServer,  // an absolute URL of another server
};
struct Destination {
  std::string url;   // the normalised path
  std::string path;  // its file
};
DestinationRefusal CheckDestination(Request& r, std::string_view target, std::string_view method,
                                    Destination* destination);

}  // namespace server
