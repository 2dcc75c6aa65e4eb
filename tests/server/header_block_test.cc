// The header-block readers over raw bytes, with no socket: where a block ends and where a CGI
// body begins, the lines of a block, the version text, Content-Length values, how a request's
// block frames its body (and the blocks refused for it) and where a pipelined request begins.
#include "server/header_block.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace server {
namespace {

using namespace std::string_literals;

// Checks each reader against a table of raw byte strings, with no state shared between the tests.
// A row pairs the input with the expected result, and an empty optional means that the reader must
// find nothing. Where a reader returns a position, the test compares the text before or after it,
// so a failure prints the bytes rather than a bare number. Presence is asserted before any
// optional is read, so the first mismatch there ends that test and its later rows do not run.
TEST(HeaderBlockTest, EndIsTheEarliestTerminator) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> block;  // the text up to and with the terminator
  };
  // Terminators may mix line ends: "A\r\n\nB" ends after four bytes, at the second line feed,
  // while a trailing "\r\n\r" is still open. The row with the zero needs the s suffix: as a plain
  // literal it would be cut at the zero, and would still give nullopt, but only because no
  // terminator was left.
  const Row rows[] = {
      {"crlf", "GET / HTTP/1.1\r\nHost: a\r\n\r\nBODY", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"bare lf", "GET / HTTP/1.0\nHost: a\n\nBODY", "GET / HTTP/1.0\nHost: a\n\n"},
      {"bare cr", "GET / HTTP/1.0\rHost: a\r\rBODY", "GET / HTTP/1.0\rHost: a\r\r"},
      {"lf block before a crlf one", "GET /a HTTP/1.1\nX: y\n\nGET /b HTTP/1.1\r\n\r\n",
       "GET /a HTTP/1.1\nX: y\n\n"},
      {"crlf then lf", "A\r\n\nB", "A\r\n\n"},
      {"still open", "GET / HTTP/1.1\r\nHost: a\r\n\r", std::nullopt},
      {"zero before the terminator", "GET /\r\n\0\r\n\r\n"s, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    auto end = FindHeaderBlockEnd(row.text);
    ASSERT_EQ(end.has_value(), row.block.has_value()) << row.name;
    if (end) {
      EXPECT_EQ(row.text.substr(0, end->next), *row.block) << row.name;
      // The two positions must differ, since a terminator takes up at least one byte.
      EXPECT_LT(end->end, end->next) << row.name;
    }
  }
}

TEST(HeaderBlockTest, BodyStartOfCgiOutput) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> body;
  };
  // Carriage returns between the two line feeds are skipped however many there are: in "A:
  // b\n\r\r\r\nbody" the body starts at offset 9. A final line end alone is not a blank line, so
  // complete header lines without one give no body.
  const Row rows[] = {
      {"crlf", "Content-type: text/plain\r\n\r\nbody", "body"},
      {"lf", "Content-type: text/plain\n\nbody", "body"},
      {"extra carriage returns", "A: b\n\r\r\r\nbody", "body"},
      {"no blank line", "A: b\r\nC: d\r\n", std::nullopt},
  };
  for (const Row& row : rows) {
    auto start = FindBodyStart(row.text);
    ASSERT_EQ(start.has_value(), row.body.has_value()) << row.name;
    if (start) {
      EXPECT_EQ(row.text.substr(*start), *row.body) << row.name;
    }
  }
}

TEST(HeaderBlockTest, LinesOfABlock) {
  const std::string text =
      "GET /x HTTP/1.1\r\n"
      "Host: Example.COM:8080\r\n"
      "X-Long: one\r\n"
      "  two\r\n"
      "\tthree\r\n"
      "NoColon\r\n"
      "ACCEPT:  text/html\r\n"
      "Host: second\r\n"
      "\r\n"
      "Body: not a header\r\n";
  const auto lines = SplitHeaderBlock(text);
  struct Expected {
    const char* name;
    const char* value;
  };
  // Names come back in lower case and values keep theirs. Continuation lines are joined without
  // their leading blanks, giving "onetwothree". A line without a colon, the request line included,
  // becomes a name with an empty value, and the repeated Host stays an entry of its own, in order.
  const Expected expected[] = {{"get /x http/1.1", ""},   {"host", "Example.COM:8080"},
                               {"x-long", "onetwothree"}, {"nocolon", ""},
                               {"accept", "text/html"},   {"host", "second"}};
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].Name, expected[i].name) << "line " << i;
    EXPECT_EQ(lines[i].Value, expected[i].value) << "line " << i;
  }
  // LineStart and ValueStart point into the caller's text, which must therefore outlive the lines.
  // They show the bytes as sent, so "Host:" keeps its capital here although Name is in lower case.
  EXPECT_EQ(lines[0].LineStart, text.data());
  EXPECT_EQ(lines[0].ValueStart, nullptr);
  EXPECT_EQ(std::string(lines[1].LineStart, 5), "Host:");
  EXPECT_EQ(std::string(lines[1].ValueStart, 7), "Example");

  // The block ends at its blank line even with bare CR: the text after it is a body.
  EXPECT_EQ(SplitHeaderBlock("GET / HTTP/1.0\r\rBODY\nX: y\n\n").size(), 1u);
  EXPECT_TRUE(SplitHeaderBlock("").empty());
}

TEST(HeaderBlockTest, VersionOfTheRequestLine) {
  struct Row {
    const char* block;
    // nullopt means that the request line has no version, while "" means that HTTP/ is there with
    // no number after it.
    std::optional<std::string> version;
    int number;
  };
  // Only the first line counts, and an HTTP/ inside the path is passed over. The text is cut to 15
  // characters, as the last row shows. The number depends on the exact text: "1.0" gives 10 but
  // "1.00" gives 11.
  const Row rows[] = {
      {"GET / HTTP/1.1\r\n\r\n", "1.1", 11},
      {"GET / HTTP/1.0\r\n\r\n", "1.0", 10},
      {"GET / HTTP/1.00\r\n\r\n", "1.00", 11},
      {"GET / HTTP/2.0\r\n\r\n", "2.0", 20},
      {"GET / HTTP/0.9\r\n\r\n", "0.9", 0},
      {"GET / HTTP/x\r\n\r\n", "", 0},
      {"GET /docs/HTTP/2.0/b HTTP/1.1\r\n\r\n", "1.1", 11},
      {"GET /\r\nUser-Agent: HTTP/1.0\r\n\r\n", std::nullopt, 0},
      {"GET / HTTP/1.12345678901234567890\r\n\r\n", "1.1234567890123", 11},
  };
  for (const Row& row : rows) {
    auto version = RequestVersionText(row.block);
    EXPECT_EQ(version, row.version) << row.block;
    if (version) {
      EXPECT_EQ(VersionNumberOf(*version), row.number) << row.block;
    }
  }
}

TEST(HeaderBlockTest, ContentLengthValues) {
  struct Row {
    const char* value;
    std::optional<std::int64_t> length;
  };
  // The limit is on digits, not on the value: nine digits pass, while "0000000012" is refused
  // although it means 12. Blanks are dropped around the number but not inside it, and an empty
  // value is refused rather than read as 0.
  const Row rows[] = {
      {"0", 0},
      {"12", 12},
      {" 12 \t", 12},
      {"999999999", 999999999},
      {"0000000012", std::nullopt},
      {"9999999999", std::nullopt},
      {"999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseContentLength(row.value), row.length) << row.value;
}

// The framing of a request's header block, as every reader of it takes it: where its body ends,
// and the blocks that could be read more than one way, refused.
TEST(HeaderBlockTest, RequestFraming) {
  struct Row {
    std::string block;  // up to the blank line
    bool sound;
    // Stays 0 for a refused block, and also for a sound one that is chunked or gives no length.
    std::int64_t length;
  };
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n";
  // Since get already holds a Host line, the "Host: b" row tests a repeated Host. Folding is
  // accepted in X-Note but refused where it changes the meaning: "1\r\n 0" could be read as 1 or
  // as 10. Repeated lengths pass only when they agree, and chunked is refused beside a
  // Content-Length in either order, or under HTTP/1.0.
  const Row rows[] = {
      {get + "Content-Length: 33", true, 33},
      {get + "Content-Length:33\r\nContent-Length: 33 ", true, 33},
      {get + "Content-Length: 33\r\nContent-Length: 34", false, 0},
      {get + "Content-Length: 1234567890", false, 0},
      {get + "Content-Length: -1", false, 0},
      {get + "Content-Length: 33x", false, 0},
      {get + "Content-Length: 1\r\n 0", false, 0},
      {get + "Content-Length : 33", false, 0},
      {get + "Content-Length\t: 33", false, 0},
      {get + "Transfer-Encoding: chunked", true, 0},
      {get + "Transfer-Encoding:  Chunked ", true, 0},
      {get + "Transfer-Encoding: chunked\r\nContent-Length: 5", false, 0},
      {get + "Content-Length: 5\r\nTransfer-Encoding: chunked", false, 0},
      {get + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked", false, 0},
      {get + "Transfer-Encoding: chunked, chunked", false, 0},
      {get + "Transfer-Encoding: gzip", false, 0},
      {get + "Transfer-Encoding: gzip, chunked", false, 0},
      {"PUT / HTTP/1.0\r\nTransfer-Encoding: chunked", false, 0},
      {get + "Transfer-Encoding: identity, chunked", false, 0},
      {get + "Transfer-Encoding: Identity", true, 0},
      {get + "Transfer-Encoding: identity\r\n chunked", false, 0},
      {get + "X-Note: a\rContent-Length: 5", false, 0},
      {get + "X-Note: a\r\n\tcontinued\r\nContent-Length: 5", true, 5},
      {"GET / HTTP/1.1\r\n continued\r\nHost: a", false, 0},
      {get + "no colon here", false, 0},
      {get + ": no name", false, 0},
      {get + "Bad/Name: x", false, 0},
      {get + "Host: b", false, 0},
      {"GET / HTTP/1.1\r\nHost: a b", false, 0},
      {"GET / HTTP/1.1\r\nHost: a/b", false, 0},
      {"GET / HTTP/1.1\r\nHost: a\r\n .b", false, 0},
      {"GET / HTTP/1.1\r\nHost: a:8080\nContent-Length: 2", true, 2},
      {"GET /\r\nContent-Length: 5", true, 0},  // no version: no header lines
      {"GET /a\rb HTTP/1.1\r\nHost: a", false, 0},
  };
  for (const Row& row : rows) {
    const RequestFraming framing = ReadRequestFraming(row.block);
    EXPECT_EQ(framing.sound, row.sound) << row.block;
    EXPECT_EQ(framing.length, row.length) << row.block;
  }
  // The rows cannot tell chunked from identity, as both are sound with length 0, so the flag is
  // checked separately.
  EXPECT_TRUE(ReadRequestFraming(get + "Transfer-Encoding: chunked").chunked);
  EXPECT_FALSE(ReadRequestFraming(get + "Transfer-Encoding: identity").chunked);
  EXPECT_TRUE(ReadRequestFraming(get + "Expect: 100-Continue").expectsContinue);
  EXPECT_FALSE(ReadRequestFraming(get + "Expect: nothing").expectsContinue);
}

TEST(HeaderBlockTest, NextPipelinedRequest) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> next;  // the text from the next request on
  };
  // The offset is the end of the block plus the body length: in "body skipped" the block takes 37
  // bytes and the body 5, so the next request starts at 42. The length of -39 equals the size of
  // its own block, so adding it would lead back to offset 0 and the same request again. Nothing is
  // found when no byte follows the body, when the body is incomplete, or when it is chunked.
  const Row rows[] = {
      {"get then get", "GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n", "GET /2 HTTP/1.1\r\n\r\n"},
      {"lower-case head", "head / HTTP/1.1\r\n\r\nGET /2", "GET /2"},
      {"options", "OPTIONS * HTTP/1.1\r\n\r\nGET /2", "GET /2"},
      {"bare lf", "GET /1 HTTP/1.0\n\nGET /2", "GET /2"},
      {"body skipped", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /2", "GET /2"},
      {"zero in the body", "GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\na\0bGET /2"s, "GET /2"},
      {"other header names", "GET / HTTP/1.1\r\nX-Content-Length: 5\r\n\r\nGET /2", "GET /2"},
      {"a post's body skipped",
       "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n"},
      {"a put's body skipped", "PUT /f HTTP/1.1\r\nContent-Length: 1\r\n\r\nxGET /2", "GET /2"},
      {"two equal lengths",
       "GET / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabcGET /2", "GET /2"},
      {"a blank before the colon", "GET / HTTP/1.1\r\nContent-Length : 3\r\n\r\nabcGET /2",
       std::nullopt},
      {"a folded length", "GET / HTTP/1.1\r\nContent-Length: 1\r\n 0\r\n\r\nGET /2", std::nullopt},
      {"nothing after", "GET / HTTP/1.1\r\n\r\n", std::nullopt},
      {"body fills the rest", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", std::nullopt},
      {"body not all there", "GET / HTTP/1.1\r\nContent-Length: 50\r\n\r\nhello", std::nullopt},
      {"negative length", "GET / HTTP/1.1\r\nContent-Length: -39\r\n\r\nGET /2", std::nullopt},
      {"huge length", "GET / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nGET /2", std::nullopt},
      {"malformed length", "GET / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\nGET /2", std::nullopt},
      {"empty length", "GET / HTTP/1.1\r\nContent-Length:\r\n\r\nGET /2", std::nullopt},
      {"two lengths",
       "GET / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 6\r\n\r\nGET /2GET /3",
       std::nullopt},
      {"chunked body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /2",
       std::nullopt},
      {"first block open", "GET / HTTP/1.1\r\nHost", std::nullopt},
  };
  for (const Row& row : rows) {
    auto offset = FindNextRequestOffset(row.text);
    ASSERT_EQ(offset.has_value(), row.next.has_value()) << row.name;
    if (offset) {
      EXPECT_EQ(row.text.substr(*offset), *row.next) << row.name;
    }
  }
}

}  // namespace
}  // namespace server
