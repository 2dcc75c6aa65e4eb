// An origin's response head: its status and the framing of its body.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "proxy/response_head.h"

namespace {

using proxy::ParseResponseHead;
using proxy::ResponseHead;

TEST(ResponseHead, FramingFromTheHeaderBlock) {
  struct Case {
    const char* block;
    bool parsed;
    bool chunked;
    bool hasLength;
    std::int64_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", true, false, true, 12},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, true, false, 0},
      // Any letter case, and the last coding decides.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n", true, true, false, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, ChUnKeD \r\n\r\n", true, true, false, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", true, false, false, 0},
      // Chunked framing wins over a length.
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", true, true, false, 0},
      {"HTTP/1.0 200 OK\nContent-Length: 3\n\n", true, false, true, 3},
      // Repeats of one length are that length; differing ones frame nothing.
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n", true, false, true, 5},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", true, false, true, 5},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\n", false, false, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\n", false, false, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length:\r\n\r\n", true, false, true, 5},
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false, false, false, 0},
      // Another coding last: the close ends the body, a length beside it does not count.
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\n", true, false, false, 0},
      // Beside chunked framing even differing lengths do not count.
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\nTransfer-Encoding: chunked\r\n\r\n",
       true, true, false, 0},
      {"HTTP/1.0 204 No Content\r\n\r\n", true, false, false, 0},
      // A length that is no number, is negative, or does not fit: no framing to trust.
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, false, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", false, false, false, 0},
      {"HTTP/1.1 2x0 OK\r\n\r\n", false, false, false, 0},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    ASSERT_EQ(ParseResponseHead(c.block, &head), c.parsed) << c.block;
    if (std::string_view(c.block).find("Content-Length") != std::string_view::npos) {
      EXPECT_EQ(head.problem.empty(), c.parsed) << "the error log says why: " << c.block;
    }
    if (!c.parsed) continue;
    EXPECT_EQ(head.chunked, c.chunked) << c.block;
    EXPECT_EQ(head.hasLength, c.hasLength) << c.block;
    EXPECT_EQ(head.length, c.length) << c.block;
  }
}

}  // namespace
