// cgiOut: the entry of a request for a program (a URL under a CGI alias, an image map, a URL whose
// extension a program association runs here, or an error document that is a program). It finds
// the script, its PATH_INFO and PATH_TRANSLATED, reads the request body into the run's input
// file (the whole Content-Length, never beyond it), makes the run's environment and command,
// runs the program, and then lets the output stream or processes it whole.
#pragma once

#include <string>

namespace server {
struct Request;
}

namespace dynamic {

// 0 when the answer is complete (or the client went away), server::kCgiOff when CGI is switched
// off (nothing was done), or 302, 400, 404 or 500 for an answer left in the request (a 302's
// target in r.filePath). `redirectStatus` is 0 for a request of its own and the error status
// when an error document runs. `path` is the URL's file.
int cgiOut(server::Request& r, int redirectStatus, const std::string& url, std::string& path,
           const char* method);

}  // namespace dynamic
