// Raw requests, well formed and broken, and many deterministic mutations of them, run through
// every parser of the connection record and the range planner: nothing may crash, loop, read
// outside the buffer or hand out an offset or a range outside the data. The sanitizer build
// turns any stray access into a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/response_writer.h"
#include "shell/settings.h"

namespace server {
namespace {

using namespace std::string_literals;

// The seeds mix pipelined requests, bad lengths, bare line ends and empty input. The one holding a
// NUL needs the `s` suffix, as a plain literal would be cut off at that byte.
const std::vector<std::string>& Corpus() {
  static const std::vector<std::string> corpus = {
      "GET / HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\nHEAD /3 HTTP/1.0\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: -33\r\n\r\nGET / HTTP/1.1\r\nContent-Length: -33\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nx",
      "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "POST /cgi HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
      "GET /\n\n",
      "GET / HTTP/1.0\r\r",
      "\r\n\r\n",
      "\n\n\n\n",
      ":\r\n:\r\n\r\n",
      "GET / HTTP/1.1\r\nX: a\r\n b\r\n\tc\r\n\r\n",
      "GET / HTTP/1.1\r\n \r\n\t\r\n\r\n",
      "GET / HTTP/\r\nConnection:\r\nProxy-Connection: keep-alive\r\n\r\n",
      "GET http://HTTP/1.1 HTTP/2.0\r\nHost: [::1]:80\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nContent-Length: 0\r\n\r\nOPTIONS * HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\0b\r\n\r\nGET /x HTTP/1.1\r\n\r\n"s,
      "GET /%0d%0a HTTP/1.1\r\nRange: bytes=0-,0-,-0,5-3,,\r\n\r\n",
      "",
  };
  return corpus;
}

// Byte flips, cuts, doubled pieces and inserted framing characters.
std::string Mutate(const std::string& seed, std::mt19937& random) {
  static const std::string kInsert[] = {"\r",
                                        "\n",
                                        "\r\n\r\n",
                                        ":",
                                        " ",
                                        "\t",
                                        std::string(1, '\0'),
                                        "Content-Length: ",
                                        "-",
                                        "HTTP/",
                                        "GET ",
                                        "\nConnection: "};
  std::string text = seed;
  const int edits = 1 + static_cast<int>(random() % 6);
  for (int e = 0; e < edits; ++e) {
    // The position may be the very end of the text, where an insertion appends and a byte flip is
    // skipped.
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 4) {
      case 0:
        if (!text.empty() && at < text.size()) text[at] = static_cast<char>(random() % 256);
        break;
      case 1:
        text.resize(at);
        break;
      case 2:
        text.insert(at, kInsert[random() % std::size(kInsert)]);
        break;
      default:
        // Copies a piece from before or around the position into it. "GET /" with position 4 and a
        // piece of three characters or more becomes "GET T //". As at / 2 never passes the end,
        // substr cannot throw.
        text.insert(at, text.substr(at / 2, random() % 64));
        break;
    }
  }
  return text;
}

// Runs one input through a fresh connection, request by request, as if it had all arrived in one
// read. A failed ASSERT leaves only this function, so callers have to check for the failure
// themselves.
void Exercise(shell::Settings& settings, const std::string& input) {
  ClientConnection conn(settings);
  ASSERT_TRUE(conn.MapRequestBuffer());
  const std::size_t size = std::min<std::size_t>(input.size(), settings.InBufSize);
  std::memcpy(conn.buffer.IncomingDataBuffer, input.data(), size);
  conn.NoteReceived(static_cast<int>(size));
  const char* begin = conn.buffer.IncomingDataBuffer;
  for (int served = 0;; ++served) {
    // Stops a loop that would otherwise hang the test if shifting never reported the end of the
    // data.
    ASSERT_LT(served, 2000) << "pipelining did not progress";
    const int before = conn.buffer.BytesInBuffer;
    conn.ParseVersionAndConnection();
    char* end = conn.FindHeaderEnd();
    ASSERT_GE(end, begin);
    // The end may be one past the last received byte, hence LE and not LT.
    ASSERT_LE(end, begin + conn.buffer.BytesInBuffer);
    conn.ParseHeaders(conn.buffer.IncomingDataBuffer);
    for (const HeaderValue& h : conn.request.Headers) {
      // Checked before RemoveHeader below, which may change the buffer these pointers lead into.
      ASSERT_GE(h.LineStart, begin);
      ASSERT_LE(h.LineStart, begin + conn.buffer.BytesInBuffer);
    }
    std::string value;
    // The results of this lookup and the next three calls are not checked; they only have to
    // finish without a stray access.
    conn.GetHeaderValue("host", &value, 128);
    conn.FindHeaderByEnvName("HTTP_CONTENT_LENGTH");
    conn.SelectVirtualHost("local");
    conn.BuildIndexNames();
    int length = conn.buffer.BytesInBuffer;
    conn.RemoveHeader(conn.buffer.IncomingDataBuffer, "x", &length);
    ASSERT_LE(length, conn.buffer.BytesInBuffer);
    // The shortened length has to be stored before the shift below, which works from the
    // connection's own byte count.
    conn.buffer.BytesInBuffer = length;
    std::string range;
    conn.GetHeaderValue("range", &range);
    // With a total of 0 no part can meet the checks below, so the plan must have no parts; 1
    // allows only the range 0-0.
    for (std::int64_t total : {0, 1, 1000}) {
      RangePlan plan = PlanByteRanges(range, total);
      ASSERT_LE(plan.parts.size(), kMaxRangeParts);
      for (const ByteRange& part : plan.parts) {
        ASSERT_GE(part.first, 0);
        ASSERT_LE(part.first, part.last);
        ASSERT_LT(part.last, total);
      }
    }
    conn.ResetRequest();
    if (!conn.ShiftToNextRequest()) break;
    // `before` was taken ahead of the header removal, so each round must end with fewer bytes than
    // it began with.
    ASSERT_LT(conn.buffer.BytesInBuffer, before);
    ASSERT_GE(conn.buffer.BytesInBuffer, 0);
  }
}

TEST(RequestCorpusTest, ParsersSurviveEveryInput) {
  shell::Settings settings;
  settings.InBufSize = 4096;
  settings.UseVirtualHost = 1;
  settings.VirtualHosts.push_back(std::make_unique<shell::VHost>("a", "*.*.*.*", 0, "/", 1));
  // The fixed seed makes each run repeat the same inputs. The generator is shared by all seeds, so
  // adding or moving a corpus entry changes the mutations of those after it.
  std::mt19937 random(20261217);
  for (const std::string& seed : Corpus()) {
    SCOPED_TRACE(seed);
    Exercise(settings, seed);
    // With the 20 seeds themselves this makes 20020 inputs. The two traces name the seed and the
    // round of a failure.
    for (int i = 0; i < 1000; ++i) {
      const std::string input = Mutate(seed, random);
      SCOPED_TRACE(i);
      Exercise(settings, input);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(RequestCorpusTest, RangePlansStayInsideTheDocument) {
  std::mt19937 random(4242);
  // Keeping to the characters of a range header makes texts that get further into the parser than
  // random bytes would. Up to 39 characters leave room for numbers too large for 64 bits.
  const std::string alphabet = "0123456789-,= \tbytes";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int n = static_cast<int>(random() % 40);
    for (int k = 0; k < n; ++k) text += alphabet[random() % alphabet.size()];
    // Totals run from 0 to 2999, so the empty document is drawn now and then.
    const std::int64_t total = static_cast<std::int64_t>(random() % 3000);
    RangePlan plan = PlanByteRanges(text, total);
    ASSERT_LE(plan.Length(), total) << text;
    for (const ByteRange& part : plan.parts) {
      ASSERT_GE(part.first, 0) << text;
      ASSERT_LE(part.first, part.last) << text;
      ASSERT_LT(part.last, total) << text;
    }
  }
}

}  // namespace
}  // namespace server
