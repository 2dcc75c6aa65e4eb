// The header block of a request or of a response, read straight from its bytes with no socket:
// where the block ends (and where its body begins), its lines as HeaderValues, the protocol
// version and the Connection header, a Content-Length value, and where a pipelined request that
// follows the first one begins. Texts are read up to their first zero byte, as the request buffer
// keeps one after its data; names are compared in ASCII letter case only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/header_value.h"

namespace server {

// The text up to its first zero byte.
std::string_view UpToZero(std::string_view text);

// Where a header block ends: `end` is the offset of its terminator, `next` the offset of the
// first byte after the terminator.
struct HeaderBlockEnd {
  std::size_t end;
  std::size_t next;
};

// The earliest "\r\n\r\n", "\n\n" or "\r\r" of the text; none while the block is still open.
// Every reader of a block (the receive loop, the version check, the header lines, pipelining,
// a request body) uses this one rule, so that they all agree on where a request ends.
std::optional<HeaderBlockEnd> FindHeaderBlockEnd(std::string_view text);

// Where the body of an output with a header block (a CGI program's) begins: after the earlier of
// the first "\n\r" and the first "\n\n"; after "\n\r" further CRs and one LF are skipped too.
// None when neither occurs (the header block is not complete).
std::optional<std::size_t> FindBodyStart(std::string_view text);

// The lines of a header block, the first line (the request or status line) as entry 0, up to the
// blank line that ends the block (or the end of the text). A name ends at ':', CR or LF and is
// lower-cased; the value begins after the ':' and the spaces after it and ends at CR or LF; a line
// that begins with a blank or tab continues the value before it, joined with no separator and
// without its leading blanks. A line without ':' gives an empty value (its continuation lines
// are skipped with it). Pointers point into `text`.
std::vector<HeaderValue> SplitHeaderBlock(std::string_view text);
// The same for a text that is the block already, up to its blank line (or all of an open block),
// with no zero byte in it.
std::vector<HeaderValue> SplitHeaderLines(std::string_view block);

// The version text of a request: up to 15 digits and dots after the last "HTTP/" of the request
// line; none when the request line holds no "HTTP/" (a version 0.9 request). Searching the
// request line only keeps a URL or a header value that holds "HTTP/" from setting the version.
std::optional<std::string> RequestVersionText(std::string_view block);
// Up to 15 digits and dots from the start of `afterSlash`.
std::string VersionDigits(std::string_view afterSlash);
// The version times ten: 10 for exactly "1.0", 11 for any other "1.x", 20 for "2.x"; 0 for
// anything else (the caller leaves its version unchanged).
int VersionNumberOf(std::string_view version);

// What the first Connection header of the text says. The name is looked for as "\nConnection:",
// else "\nProxy-Connection:", else "\nProxy-connection:" (with that letter case); a header whose
// line begins at or after `limit` counts as absent. The value (blanks and tabs after the ':'
// skipped, up to CR or LF, at most 1023 characters) is compared whole: "keep-alive" in any case;
// "close" in any case, or exactly when `exactClose`.
enum class ConnectionValue { kAbsent, kKeepAlive, kClose, kOther };
ConnectionValue FindConnectionValue(std::string_view text, std::size_t limit, bool exactClose);

// A Content-Length value read whole: 1 to 9 decimal digits, with blanks and tabs around them
// allowed. Ten digits or more, a sign, any other character or no digit at all give none.
std::optional<std::int64_t> ParseContentLength(std::string_view value);

// The limits of a request body. A Content-Length says at most nine digits; a chunked body is
// refused once its chunks add up to more than those can say, so both framings bound a body
// alike. A chunk's size line (with its extensions) and each trailer line hold at most
// kChunkLineMax bytes, the trailer section at most kChunkTrailerMax.
inline constexpr std::int64_t kRequestBodyMax = 999999999;
inline constexpr int kChunkLineMax = 1024;
inline constexpr int kChunkTrailerMax = 16 * 1024;

// How a request's header block frames the body after it, and whether the block can be read one
// way only. Every part of the server that acts on it reads it here: the handler's check, the end
// of the request (what of the body is left unread) and pipelining (where the next request
// begins), so that they cannot disagree with each other or with a front end before the server.
struct RequestFraming {
  // False for a block the server refuses and after which it reads nothing more from the
  // connection: a bare CR; a header line without a colon that continues nothing; an empty field
  // name or one that is no token (a blank before the colon); a continuation line before the
  // first field or under Content-Length, Host or Transfer-Encoding (a front end would read a
  // folded one differently); two Host fields, or a Host with a blank or '/'; a Transfer-Encoding
  // other than "identity" or "chunked", a second one, "chunked" beside a Content-Length or on a
  // request of a version below 1.1; a Content-Length that ParseContentLength refuses, or two that
  // differ.
  bool sound = true;
  // The body's length (its Content-Length), 0 without one or for a chunked body.
  std::int64_t length = 0;
  // "Expect: 100-continue": the client may hold the body back until it hears from the server.
  bool expectsContinue = false;
  // "Transfer-Encoding: chunked": the body is a run of chunks whose end only the last one tells.
  bool chunked = false;
};
// `block` is the header block from its first line up to the blank line that ends it (as
// FindHeaderBlockEnd's `end` gives it). A request without a version (0.9) has no header lines
// and no body.
RequestFraming ReadRequestFraming(std::string_view block);

// The offset of the request that follows the first one in `text`, when the first is complete
// and its framing sound (ReadRequestFraming): the next request begins its body's length after
// the block, and at least one byte of it must be there. None otherwise, and always after a
// chunked body (whose end only its reader finds). The offset is always
// beyond the first block, so moving the next request to the front always makes progress.
std::optional<std::size_t> FindNextRequestOffset(std::string_view text);
// The same with the end of the first block already found (FindHeaderBlockEnd of the text).
std::optional<std::size_t> FindNextRequestOffset(std::string_view text, HeaderBlockEnd end);

}  // namespace server
