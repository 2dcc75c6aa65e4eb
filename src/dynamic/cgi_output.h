// The header rules of a program's output, shared by buffered and streamed output: the header
// lines before the body, a header's value, removing a line, a Location made absolute, the lone
// blank line repeated, and the server's own lines of the answer's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/header_value.h"

namespace server {
class ClientConnection;
}

namespace dynamic {

// The header lines of an output, up to its blank line (the whole text without one).
std::vector<server::HeaderValue> OutputHeaders(std::string_view output);
// The first of them named `name` (lower case), or null.
const server::HeaderValue* FindOutputHeader(const std::vector<server::HeaderValue>& headers,
                                            std::string_view name);
// The offset of a header's value in `output`: after the ':', blanks and tabs skipped.
std::size_t ValueOffset(std::string_view output, const server::HeaderValue& line);
// A header's value from ValueOffset up to CR or LF, at most `max` characters.
std::string OutputHeaderValue(std::string_view output, const server::HeaderValue& line,
                              std::size_t max);
// Deletes the first line named `name` up to and including its line feed; the bytes removed
// (0 when there is none).
std::size_t RemoveOutputHeader(std::string& output, std::string_view name);
// Deletes the first line up to and including its line feed; the bytes removed.
std::size_t RemoveFirstLine(std::string& output);

// procLocation: the Location value that begins at `at` made absolute in place, for the request
// to `requestUrl` with the Host value `host` (with its port): "/x" becomes "http://" host "/x";
// a value with no ':' before its line's end is taken relative to the request URL's folder, a
// leading "./" dropped and each leading "../" going up one folder (never above the host);
// anything else (an absolute URL), and any value when there is no Host, stays. Returns how many
// characters the output grew.
std::size_t ProcLocation(std::string& output, std::size_t at, std::string_view host,
                         std::string_view requestUrl);

// When the text is exactly one empty line (CRs and one LF), it is doubled and the result is
// true: the header block is then that line, and the answer has no body.
bool RepeatLoneBlankLine(std::string& text);

// The Connection line of a program's answer (also of a page with includes), with HttpVersionHttp
// 101 or more only: "Connection: close" for a kept-alive HTTP/1.0 client (which is then not kept:
// the close ends the body) and for a connection that is not kept, "Transfer-Encoding: chunked"
// for a kept one with Chunked set, else nothing.
void AddConnectionHeader(server::ClientConnection& c, std::string& head);

// MIME-Version, Server, Date (the request time), the Connection line, with SetNoCache on the
// three no-cache lines, with SetLastModified on a Last-Modified of the same date unless the
// output has one.
void AddCgiResponseHeaders(server::ClientConnection& c, std::string& head, std::int64_t time,
                           std::string_view output);

// Whether an answer of this status ("304 Not Modified") has no body: 1xx, 204 and 304. Such an
// answer is never chunk-framed and carries no body bytes, or the bytes would be read as the next
// answer of the connection.
bool StatusHasNoBody(std::string_view status);

// Chunked for a kept connection of a client above HTTP/1.0.
bool WantsChunked(server::ClientConnection& c);

}  // namespace dynamic
