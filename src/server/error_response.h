// The answers that are not documents: the header completed in its fixed order around the status
// line and page a producer left in the Request, the configured error documents of 401, 403, 404
// and 500 (a program, a redirect to another server, or a file), one send, the error-log line and
// the access-log (or proxy-log) line.
#pragma once

#include <string_view>

#include "server/request.h"

namespace server {

// Completes and sends the answer of r.status (not 0): r.header holds its status line, r.body its
// page, r.filePath a 302's target. An error document may answer instead. HEAD gets the same
// header without the body. kAnswered (0), or kClose (-1) when the send failed. conn.request.Status
// gets the status line's code and reason.
int SendErrorResponse(Request& r);

// Answers r.status with a configured error document, r.header holding the status line and the
// lines after it: a program (through the installed CGI producer, with the status as its redirect
// status), "http..." (a redirect to that URL), or a file named by path or by a URL of this
// server. True when it has answered; false for the built-in page.
bool SendErrorDocument(Request& r, std::string_view document);

}  // namespace server
