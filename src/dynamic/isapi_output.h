// The rules of what an ISAPI extension writes, apart from where it goes: the status line put in
// front of a first piece without one, LF made CRLF in the header block (never in the body that
// follows it in the same piece), and the connection line inserted before the blank line that
// ends the block. Also the buffer rule of the callbacks that hand out a text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dynamic {

// Per call: the header block is still open, nothing has been written, the last piece ended a line.
struct IsapiWriteState {
  bool inHeader = true;
  bool nothingWritten = true;
  bool lineEnded = false;
};

// One piece as it is to be written: header text (sent as it is) and body text (chunk-framed when
// the answer is chunked).
struct IsapiPiece {
  std::string head;
  std::string body;
};

// Every LF not preceded by CR becomes CRLF.
std::string LfToCrLf(std::string_view text);

// Takes one WriteClient piece. `statusLine` ("HTTP/1.1 200 OK\r\n") goes before a first piece
// that does not begin with "HTTP/"; `connectionHeader` gives the connection line(s) inserted
// before the blank line (called once, when the header block ends in this piece).
IsapiPiece TakeIsapiPiece(IsapiWriteState& state, std::string_view data,
                          std::string_view statusLine,
                          const std::function<std::string()>& connectionHeader);

// A page's #exec of an extension: its status line and header block are dropped.
struct IsapiSsiState {
  bool inHeader = true;  // #exec cgi: the block has not ended yet
  bool lineEnded = false;
  bool firstSeen = false;
  bool writing = false;
};

// What of one piece goes into the page: for an #exec cgi (`cgiExec`) the body after the header
// block; otherwise the pieces from the first that is neither a status line nor, before writing
// has begun, a header line. `streamed` chooses the rule of the streamed variant for the pieces
// before a status line has been seen.
std::string TakeSsiPiece(IsapiSsiState& state, std::string_view data, bool cgiExec,
                         bool streamed);

// The callbacks' convention for a text handed out (a value, a mapped path): with a size, and a
// buffer that holds the text and its zero, copies it and sets *size to its length plus one:
// true. A text that does not fit copies nothing and sets *size to what it needs: false (the
// caller sets the "insufficient buffer" error). No size, or a size of 2^31 or more: false.
bool CopyOut(std::string_view text, void* buffer, std::uint32_t* size);

}  // namespace dynamic
