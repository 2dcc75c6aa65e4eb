// An origin's response head: its status and the framing of its body, read from the header
// block as it came.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace proxy {

struct ResponseHead {
  int status = 0;
  std::string block;  // status line, header lines, blank line
  bool transferCoded = false;  // a Transfer-Encoding line: no Content-Length counts
  bool chunked = false;
  bool hasLength = false;
  std::int64_t length = 0;
  bool http09 = false;  // no status line: the whole answer is body
  std::string problem;  // why the head was refused, for the error log
};

// Reads the status and the framing of `text`, a whole header block. A Transfer-Encoding frames
// the body when it is there (chunked last: the chunks; else the close), whatever a
// Content-Length says. False for a status line without
// a three-digit code, or a Content-Length that is not a number that fits, or that gives
// differing values (in two lines or in a list; repeats of one value count as one).
bool ParseResponseHead(std::string_view text, ResponseHead* head);

// Whether a Transfer-Encoding value ends in the chunked coding (letter case ignored): the last
// coding is the one that frames the body.
bool EndsChunked(std::string_view codings);

}  // namespace proxy
