// The start of an answer that is not a document: its status line in the server's protocol
// version, and its page in the client's language. The error answer completes and sends it.
#pragma once

#include <string_view>

#include "server/request.h"
#include "shell/local_text.h"

namespace shell {
struct Settings;
}

namespace server {

// The status lines of the answers that are not documents.
inline constexpr const char* kStatusOk = "%s 200 OK\r\n";
inline constexpr const char* kStatusFound = "%s 302 Found\r\n";
inline constexpr const char* kStatusInvalid = "%s 400 Invalid\r\n";
inline constexpr const char* kStatusBadRequest = "%s 400 Bad Request\r\n";
inline constexpr const char* kStatusUnauthorized = "%s 401 Unauthorized\r\n";
inline constexpr const char* kStatusForbidden = "%s 403 Forbidden\r\n";
inline constexpr const char* kStatusNotFound = "%s 404 Not Found\r\n";
inline constexpr const char* kStatusPreconditionFailed = "%s 412 Precondition Failed\r\n";
inline constexpr const char* kStatusServerError = "%s 500 Server Error\r\n";
inline constexpr const char* kStatusNotImplemented = "%s 501 Not Implemented\r\n";
inline constexpr const char* kStatusBusy = "%s 503 Server busy\r\n";

// "HTTP/1.1", or "HTTP/1.0" when HttpVersionHttp is below 101: the version of every status line.
const char* ServerProtocol(const shell::Settings& settings);

// The status line: `format` holds one "%s" for the protocol version ("%s 404 Not Found\r\n").
std::string StatusLine(const shell::Settings& settings, const char* format);

// Sets the status, a header holding only the status line, and the page of message and detail
// (texts of the system that may hold HTML; text from the request must be escaped by the caller).
void SetAnswer(Request& r, int status, const char* statusLineFormat, std::string_view message,
               std::string_view detail = {});
// The same with a text of the system in the client's language (conn.request.Japanese).
void SetAnswer(Request& r, int status, const char* statusLineFormat,
               const shell::LocalText& message, const shell::LocalText* detail = nullptr);

// SetAnswer with a text of the system, returning the status: `return Refuse(r, 404, ...)`.
int Refuse(Request& r, int status, const char* statusLineFormat, const shell::LocalText& message,
           const shell::LocalText* detail = nullptr);

// A 302 to `target` (a URL of this server or an absolute URL): the target goes to filePath, the
// page says where the document is. The target is written into the Location line and the page
// with control bytes, blanks and bytes of 0x80 and above as %XX, so a request cannot put a line
// break into the header.
void SetRedirect(Request& r, std::string_view target);

// A text from the request as it may stand in a log line: control bytes as %XX, so that a request
// cannot write a line of its own into a log.
std::string EscapeForLog(std::string_view text);

// A URL's bytes as they may stand in a header line or an attribute: control bytes, blanks, '"'
// and bytes of 0x80 and above as %XX (this server decodes them back on the next request).
std::string EscapeUrlForHeader(std::string_view url);

// The file of a URL for the request's host (a CGI alias's folder, a user folder, an alias or the
// document root), runs of '/' collapsed; empty when nothing maps it.
std::string FileOfUrl(const Request& r, std::string_view url);
// The URL's extension in lower case, program associations considered; asked again for the same
// URL within the request, the answer found first.
std::string UrlExtension(const Request& r, std::string_view url);

}  // namespace server
