// The connection record: version and Connection per request, header lookups, pipelining through
// the request buffer (whole and split requests), the per-request reset, the virtual-host pick,
// the index names and copying a request body, over real loopback sockets where a socket matters.
#include "server/client_connection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "platform/win32/files.h"
#include "platform/winsock/winsock.h"
#include "sandbox.h"
#include "server/server_logs.h"
#include "server/socket_io.h"
#include "shell/settings.h"

namespace server {
namespace {

using namespace std::string_literals;

// Drives connection records directly: a test puts raw request bytes into the request buffer, calls
// the parse, lookup, reset or shift methods in the order a connection needs them, and checks the
// record's fields. Bytes count for the record once NoteReceived has reported them, and the version
// has to be parsed before the headers, since a request without a version gets no header list.
// Tests that need a peer run on a derived fixture with a connected socket pair. The last test
// leaves parsing aside and checks how the memory of records is reused across threads.
class ClientConnectionTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    // ServeAll and the buffer tests use 65536 as a literal, so a change here has to be made there
    // too.
    settings.InBufSize = 65536;
    settings.IndexDefault = "index.html";
  }

  // A fresh request buffer holding `text`, as the receive loop leaves it.
  void Load(ClientConnection& conn, const std::string& text) {
    // A failed ASSERT ends just this helper, not the calling test. Load may be repeated on one
    // record, as the virtual-host test does; each mapping has to start empty again for that.
    ASSERT_TRUE(conn.MapRequestBuffer());
    std::memcpy(conn.buffer.IncomingDataBuffer, text.data(), text.size());
    conn.NoteReceived(static_cast<int>(text.size()));
  }
  std::string BufferText(const ClientConnection& conn) {
    // Takes the length from BytesInBuffer instead of stopping at a NUL, so a wrong byte count
    // shows up in the comparison.
    return std::string(conn.buffer.IncomingDataBuffer,
                       static_cast<std::size_t>(conn.buffer.BytesInBuffer));
  }

  // Records see later changes to these settings: tests alter InBufSize and UseVirtualHost after
  // construction and expect the next call to follow them.
  shell::Settings settings;
};

TEST_F(ClientConnectionTest, VersionAndConnectionPerRequest) {
  struct Row {
    const char* name;
    std::string request;
    BYTE persistentBefore;
    const char* version;
    // Ten times the version, so "1.1" gives 11. A request line without a version gives 9, and 10
    // is what a record holds before anything has been parsed.
    int number;
    BYTE persistent;
  };
  // The rows pin where the parser looks. The version comes from the request line alone, so
  // "HTTP/1.0" in a User-Agent still leaves 9. Connection is searched up to the first blank line,
  // so the keep-alive of a second pipelined request does not count for the first. Its value is
  // compared as a whole: "keep-alive, Upgrade" leaves a 1.0 connection at 0. Without the closing
  // blank line nothing is touched, and the "close" in the last row leaves bPersistent at 1.
  const Row rows[] = {
      {"no version", "GET /\r\n\r\n", 1, "", 9, 0},
      {"1.0 leaves a closed connection", "GET / HTTP/1.0\r\n\r\n", 0, "1.0", 10, 0},
      {"1.0 leaves a kept one", "GET / HTTP/1.0\r\n\r\n", 1, "1.0", 10, 1},
      {"1.0 keep-alive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 0, "1.0", 10, 1},
      {"1.0 Keep-Alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 0, "1.0", 10, 1},
      {"1.1 by default", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0, "1.1", 11, 1},
      {"1.1 CLOSE", "GET / HTTP/1.1\r\nConnection: CLOSE\r\n\r\n", 1, "1.1", 11, 0},
      {"lower-case name unseen", "GET / HTTP/1.1\r\nconnection: close\r\n\r\n", 0, "1.1", 11, 1},
      {"Proxy-Connection", "GET / HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", 0, "1.1", 11, 0},
      {"a list is not a token", "GET / HTTP/1.0\r\nConnection: keep-alive, Upgrade\r\n\r\n", 0,
       "1.0", 10, 0},
      {"2.0", "GET / HTTP/2.0\r\n\r\n", 0, "2.0", 20, 1},
      {"HTTP/ inside the URL", "GET /docs/HTTP/x HTTP/1.1\r\n\r\n", 0, "1.1", 11, 1},
      {"HTTP/ in a header of 0.9", "GET /\r\nUser-Agent: HTTP/1.0\r\n\r\n", 1, "", 9, 0},
      {"bare lf", "GET / HTTP/1.1\nConnection: close\n\n", 1, "1.1", 11, 0},
      {"Connection of the next request",
       "GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 0, "1.0", 10, 0},
      {"incomplete block changes nothing", "GET / HTTP/1.1\r\nConnection: close\r\n", 1, "", 10, 1},
  };
  for (const Row& row : rows) {
    ClientConnection conn(settings);
    Load(conn, row.request);
    // Version 1.0 without a Connection header keeps whatever was there before, so the starting
    // value is part of the row and must be in place before parsing.
    conn.link.bPersistent = row.persistentBefore;
    conn.ParseVersionAndConnection();
    EXPECT_EQ(conn.request.Version, row.version) << row.name;
    EXPECT_EQ(conn.request.VersionNumber, row.number) << row.name;
    EXPECT_EQ(conn.link.bPersistent, row.persistent) << row.name;
  }
}

TEST_F(ClientConnectionTest, HeaderLookups) {
  ClientConnection conn(settings);
  std::string text =
      "GET / HTTP/1.1\r\nHost: a.example\r\nUser-Agent: probe/1.0\r\nX-Twice: first\r\n"
      "x-twice: second\r\nX-Folded: a\r\n b\r\nX-Drop: 1\r\nAccept: */*\r\n\r\n";
  Load(conn, text);
  conn.ParseVersionAndConnection();
  conn.ParseHeaders(conn.buffer.IncomingDataBuffer);
  // Seven header lines plus the request line, which is entry 0. Both spellings of X-Twice count
  // separately, and the folded line belongs to X-Folded.
  EXPECT_EQ(conn.HeaderCount(), 8);

  std::string value = "stale";
  EXPECT_NE(conn.GetHeaderValue("HOST", &value, 128), nullptr);
  EXPECT_EQ(value, "a.example");
  // With a repeated header, the first one in the request wins.
  EXPECT_NE(conn.GetHeaderValue("x-TWICE", &value, 128), nullptr);
  EXPECT_EQ(value, "first");
  // The limit includes room for a terminator: 6 yields the five characters "probe" out of
  // "probe/1.0".
  EXPECT_NE(conn.GetHeaderValue("user-agent", &value, 6), nullptr);
  EXPECT_EQ(value, "probe");
  // Unfolding drops the line break and the blank that starts the continuation, so "a" and " b"
  // join as "ab".
  EXPECT_NE(conn.GetHeaderValue("X-Folded", &value, 128), nullptr);
  EXPECT_EQ(value, "ab");
  // A miss returns null and also empties the output, so the "ab" of the lookup before cannot be
  // taken for this header's value.
  EXPECT_EQ(conn.GetHeaderValue("referer", &value, 128), nullptr);
  EXPECT_EQ(value, "");
  std::string copy = "stale";
  EXPECT_EQ(conn.GetHeaderCopy("cookie", &copy), nullptr);
  EXPECT_EQ(copy, "");

  // The name may sit inside a whole SSI directive. HTTP_USER_AGENT is matched to User-Agent, and
  // the result is an index into the header list: 0 is the request line, 1 Host, 2 User-Agent.
  EXPECT_EQ(conn.FindHeaderByEnvName("<!--#echo var=\"HTTP_USER_AGENT\" -->"), 2);
  EXPECT_EQ(conn.FindHeaderByEnvName("HTTP_X_TWICE"), 3);
  EXPECT_EQ(conn.FindHeaderByEnvName("HTTP_COOKIE"), -1);
  // Names that lack the HTTP_ prefix are not request headers and give -1, just as an absent header
  // does.
  EXPECT_EQ(conn.FindHeaderByEnvName("REMOTE_ADDR"), -1);

  // RemoveHeader adjusts the length it is handed and leaves BytesInBuffer alone, so a caller that
  // works on the buffer itself has to carry the new length over. Here the length drops by 11: nine
  // characters and the line end.
  int length = conn.buffer.BytesInBuffer;
  conn.RemoveHeader(conn.buffer.IncomingDataBuffer, "x-drop", &length);
  EXPECT_EQ(length, conn.buffer.BytesInBuffer - static_cast<int>(std::strlen("X-Drop: 1\r\n")));
  // Building the string without a length relies on the terminating NUL having moved down together
  // with the remaining text.
  EXPECT_EQ(std::string(conn.buffer.IncomingDataBuffer),
            "GET / HTTP/1.1\r\nHost: a.example\r\nUser-Agent: probe/1.0\r\nX-Twice: first\r\n"
            "x-twice: second\r\nX-Folded: a\r\n b\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(conn.HeaderCount(), 7);
  EXPECT_EQ(conn.FindHeader("x-drop"), nullptr);
  // Accept stood behind the removed line, so its bytes moved. Its entry must still be found and
  // hold the right value.
  ASSERT_NE(conn.FindHeader("accept"), nullptr);
  EXPECT_EQ(conn.FindHeader("accept")->Value, "*/*");

  // A request without a version has no header lines.
  ClientConnection old(settings);
  Load(old, "GET /\r\nHost: a\r\n\r\n");
  old.ParseVersionAndConnection();
  // The version parsed just before decides this: with number 9 the list stays empty, without even
  // an entry for the request line.
  old.ParseHeaders(old.buffer.IncomingDataBuffer);
  EXPECT_EQ(old.HeaderCount(), 0);
}

// Serves every request of the buffer as the connection thread does; the request lines in order.
std::vector<std::string> ServeAll(ClientConnection& conn) {
  std::vector<std::string> served;
  // The bound keeps the test from hanging if ShiftToNextRequest went on returning true.
  for (int guard = 0; guard < 100; ++guard) {
    conn.ParseVersionAndConnection();
    conn.ParseHeaders(conn.buffer.IncomingDataBuffer);
    // Entry 0 holds the request line in lower case, which is why the expected lines read "get /1
    // http/1.1".
    served.push_back(conn.request.Headers.empty() ? "" : conn.request.Headers[0].Name);
    // The reset clears ContentLength and the header list but keeps the buffer. The shift that
    // follows must still step over the finished request's body, so it cannot rely on those fields.
    conn.ResetRequest();
    if (!conn.ShiftToNextRequest()) break;
    // What must hold after each shift: both byte counts agree, the free space is the rest of
    // InBufSize, and a NUL follows the last byte. Later receives append at BytesRead and the
    // parsers read up to the NUL.
    EXPECT_EQ(conn.buffer.BytesRead, conn.buffer.BytesInBuffer);
    EXPECT_EQ(conn.buffer.iSpaceRemaining, 65536 - conn.buffer.BytesInBuffer);
    EXPECT_EQ(conn.buffer.IncomingDataBuffer[conn.buffer.BytesInBuffer], '\0');
  }
  return served;
}

TEST_F(ClientConnectionTest, ThreePipelinedRequestsInOrder) {
  ClientConnection conn(settings);
  conn.link.LogPrefix = "host - - [date] ";
  conn.SaveLogPrefix();
  // The second request carries a four-byte body. If the shift did not skip it, the third line
  // would come out as "bodyget /3 http/1.1".
  Load(conn,
       "GET /1 HTTP/1.1\r\nHost: a\r\n\r\n"
       "HEAD /2 HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody"
       "GET /3 HTTP/1.1\r\nHost: a\r\n\r\n");
  // Changed after SaveLogPrefix, as if the first request had named a user. The name must not reach
  // the log lines of the requests after it.
  conn.link.LogPrefix = "host - alice [date] ";
  EXPECT_EQ(ServeAll(conn),
            (std::vector<std::string>{"get /1 http/1.1", "head /2 http/1.1", "get /3 http/1.1"}));
  EXPECT_EQ(conn.link.LogPrefix, "host - - [date] ");  // each request starts from the saved prefix
}

TEST_F(ClientConnectionTest, SplitPipelinedRequestNeedsMoreBytes) {
  ClientConnection conn(settings);
  const std::string second = "GET /2 HTTP/1.1\r\nHost: a\r\n\r\n";
  // The first 20 bytes of the second request are its 17-byte request line and "Hos", so the cut
  // falls inside a header name.
  Load(conn, "GET /1 HTTP/1.1\r\nHost: a\r\n\r\n" + second.substr(0, 20));
  ASSERT_TRUE(conn.HeaderBlockComplete());
  conn.ResetRequest();
  ASSERT_TRUE(conn.ShiftToNextRequest());
  EXPECT_FALSE(conn.HeaderBlockComplete());  // the caller receives on, after what it has
  EXPECT_EQ(BufferText(conn), second.substr(0, 20));

  // New bytes go in at BytesRead, directly after the part moved to the front; writing at the start
  // would destroy that part.
  std::memcpy(conn.buffer.IncomingDataBuffer + conn.buffer.BytesRead, second.data() + 20,
              second.size() - 20);
  conn.NoteReceived(static_cast<int>(second.size() - 20));
  EXPECT_TRUE(conn.HeaderBlockComplete());
  EXPECT_EQ(BufferText(conn), second);
  conn.ParseVersionAndConnection();
  EXPECT_EQ(conn.request.VersionNumber, 11);
  // The header end is the first byte of the closing CR LF CR LF, hence four bytes before the end
  // of a request without a body.
  EXPECT_EQ(conn.FindHeaderEnd(), conn.buffer.IncomingDataBuffer + second.size() - 4);
}

TEST_F(ClientConnectionTest, TheHeaderBlockIsFoundOnceForTheDataAsTheyAre) {
  ClientConnection conn(settings);
  const std::string first = "GET /a HTTP/1.1\r\nHost: a\r\n\r\n";
  Load(conn, "GET http://a" + first.substr(4) + "GET /b HTTP/1.1\r\n");
  ASSERT_TRUE(conn.HeaderBlock());
  EXPECT_EQ(conn.HeaderBlock()->next, first.size() + 8);
  // A change made from outside the record (the absolute form's cut) changes the byte count.
  char* data = conn.buffer.IncomingDataBuffer;
  std::memmove(data + 4, data + 12, static_cast<std::size_t>(conn.buffer.BytesInBuffer - 12 + 1));
  // Both counts have to go down with the move. The changed count is what makes the record search
  // again instead of returning the offset it found before.
  conn.buffer.BytesInBuffer -= 8;
  conn.buffer.BytesRead -= 8;
  ASSERT_TRUE(conn.HeaderBlock());
  EXPECT_EQ(conn.HeaderBlock()->next, first.size());
  conn.ParseVersionAndConnection();
  conn.ParseRequestHeaders();
  ASSERT_EQ(conn.HeaderCount(), 2);
  EXPECT_EQ(conn.request.Headers[0].Name, "get /a http/1.1");
  // The next request is still open; once its end arrives it is found.
  ASSERT_TRUE(conn.ShiftToNextRequest());
  EXPECT_FALSE(conn.HeaderBlock());
  // The open request is 17 bytes long and ends in one line break. These two bytes make the blank
  // line, so the block then ends at 19.
  std::memcpy(conn.buffer.IncomingDataBuffer + conn.buffer.BytesRead, "\r\n", 2);
  conn.NoteReceived(2);
  ASSERT_TRUE(conn.HeaderBlock());
  EXPECT_EQ(conn.HeaderBlock()->next, std::string("GET /b HTTP/1.1\r\n\r\n").size());
}

TEST_F(ClientConnectionTest, ResetRequestLeavesNothingOfTheLastRequest) {
  ClientConnection conn(settings);
  Load(conn, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  conn.ParseVersionAndConnection();
  conn.ParseHeaders(conn.buffer.IncomingDataBuffer);
  conn.link.LogPrefix = "prefix";
  conn.proxy.IsProxyRequest = 1;
  conn.request.RequestHost = "a";
  conn.request.HostHeader = "a:81";
  conn.request.Status = "404 Not Found";
  conn.request.HeadRequest = 1;
  conn.request.OptionsRequest = 1;
  conn.request.BytesSent = 77;
  conn.request.ContentLength = 12;
  // Several fields do not reset to zero: the charset goes back to 1 and the two indexes to their
  // "none" values, because index 0 would mean the first table entry.
  conn.request.PathCharset = 6;
  conn.request.VHostIndex = 2;
  conn.dynamic.ProgIndex = 3;
  conn.request.Japanese = 1;
  conn.request.AuthWriteAllowed = 1;
  // The count and the list are separate fields, and the reset has to clear both or they would
  // disagree.
  conn.negotiation.AcceptCount = 2;
  conn.negotiation.AcceptList.resize(2);
  conn.negotiation.Variant.Set(VaryValue::kLanguage, 2, "ja");
  conn.request.LogRequest = "request";
  conn.SetBusyUrl("/big.zip");
  conn.request.IndexNames = {"a"};

  conn.ResetRequest();
  EXPECT_EQ(conn.HeaderCount(), 0);
  EXPECT_EQ(conn.request.RequestHost, "");
  EXPECT_EQ(conn.request.HostHeader, "");
  EXPECT_EQ(conn.request.Status, "200 OK");
  EXPECT_EQ(conn.request.HeadRequest, 0);
  EXPECT_EQ(conn.request.OptionsRequest, 0);
  EXPECT_EQ(conn.request.BytesSent, 0);
  EXPECT_EQ(conn.request.ContentLength, 0);
  EXPECT_EQ(conn.request.PathCharset, 1);
  EXPECT_EQ(conn.request.VHostIndex, -1);
  EXPECT_EQ(conn.dynamic.ProgIndex, kProgIndexNone);
  EXPECT_EQ(conn.request.Japanese, 0);
  EXPECT_EQ(conn.request.AuthWriteAllowed, 0);
  EXPECT_EQ(conn.negotiation.AcceptCount, 0);
  EXPECT_TRUE(conn.negotiation.AcceptList.empty());
  EXPECT_EQ(conn.negotiation.Variant.Language, "");
  EXPECT_EQ(conn.request.LogRequest, "");
  EXPECT_EQ(conn.BusyUrlCopy(), "");
  EXPECT_EQ(conn.IndexNameCount(), 0);
  // What the connection thread still reads after the reset.
  EXPECT_EQ(conn.link.LogPrefix, "prefix");
  EXPECT_EQ(conn.link.bPersistent, 1);
  EXPECT_EQ(conn.proxy.IsProxyRequest, 1);
}

TEST_F(ClientConnectionTest, RequestBufferStartsEmptyEachTime) {
  ClientConnection conn(settings);
  Load(conn, "GET / HTTP/1.1\r\n\r\n");
  conn.ReleaseRequestBuffer();
  EXPECT_EQ(conn.buffer.IncomingDataBuffer, nullptr);
  EXPECT_EQ(conn.buffer.BufferMapping, nullptr);
  EXPECT_EQ(conn.buffer.BytesInBuffer, 0);
  // A release also resets the counts, so the full InBufSize is reported as free although no buffer
  // is mapped.
  EXPECT_EQ(conn.buffer.iSpaceRemaining, 65536);
  conn.ReleaseRequestBuffer();  // a second release is harmless

  ASSERT_TRUE(conn.MapRequestBuffer());
  EXPECT_EQ(conn.buffer.BytesInBuffer, 0);
  EXPECT_EQ(conn.buffer.BytesRead, 0);
  EXPECT_EQ(conn.buffer.IncomingDataBuffer[0], '\0');
  conn.buffer.IncomingDataBuffer[65536 + 15] = 'x';  // the whole InBufSize + 16 bytes are there
  conn.buffer.IncomingDataBuffer[65536 + 15] = '\0';  // not a received byte: undone by hand

  // The buffer needs 16 bytes more than InBufSize. In 32-bit arithmetic this value plus 16 wraps
  // round to 8, so the mapping must be refused instead of yielding a tiny buffer. The buffer
  // mapped before is gone after the failure too.
  settings.InBufSize = 0xFFFFFFF8u;
  EXPECT_FALSE(conn.MapRequestBuffer());
  EXPECT_EQ(conn.buffer.IncomingDataBuffer, nullptr);
}

TEST_F(ClientConnectionTest, ABufferUsedAgainHoldsNothingOfTheRequestBefore) {
  const std::string secret = "GET /private HTTP/1.1\r\nAuthorization: Basic c2VjcmV0\r\n\r\n";
  {
    // The inner scope matters: the buffer is given back by the record's destructor here, not by an
    // explicit release.
    ClientConnection first(settings);
    Load(first, secret);
    // A body received straight into the buffer reaches further than the request.
    std::memset(first.buffer.IncomingDataBuffer + secret.size() + 1, 'b', 4000);
    // The fill starts one past the text's NUL, so its last byte lands at index secret.size() +
    // 4000, directly behind the bytes counted here.
    first.NoteReceived(4000);
  }
  // Round 0 follows a buffer given back by a destructor, round 1 one given back by
  // ReleaseRequestBuffer. Both ways must leave zeros for the next record.
  for (int round = 0; round < 2; ++round) {
    ClientConnection next(settings);
    ASSERT_TRUE(next.MapRequestBuffer());
    // The explicit length makes the string cover the whole buffer, including the 16 extra bytes. A
    // string built up to the first NUL would be empty and prove nothing.
    const std::string all(next.buffer.IncomingDataBuffer, 65536 + 16);
    EXPECT_EQ(all.find_first_not_of('\0'), std::string::npos) << "round " << round;
    std::memcpy(next.buffer.IncomingDataBuffer, secret.data(), secret.size());
    // Written bytes are reported here, or undone by hand as further down, because a buffer may go
    // on to another record and has to be all zero by then.
    next.NoteReceived(static_cast<int>(secret.size()));
    next.ReleaseRequestBuffer();
  }
  // Another size after a restart: a buffer of that size, zeroed too.
  settings.InBufSize = 4096;
  ClientConnection resized(settings);
  ASSERT_TRUE(resized.MapRequestBuffer());
  EXPECT_EQ(std::string(resized.buffer.IncomingDataBuffer, 4096 + 16).find_first_not_of('\0'),
            std::string::npos);
  resized.buffer.IncomingDataBuffer[4096 + 15] = 'x';
  resized.buffer.IncomingDataBuffer[4096 + 15] = '\0';
}

TEST_F(ClientConnectionTest, PickVirtualHostTable) {
  std::vector<std::unique_ptr<shell::VHost>> hosts;
  auto add = [&](const char* name, const char* address, DWORD port, BYTE valid = 1) {
    hosts.push_back(std::make_unique<shell::VHost>(name, address, port, "/srv", valid));
  };
  // The order is part of the test: the numbers on the right are the indexes that the rows expect.
  add("www.example", "10.0.0.1", 80);     // 0
  add("www", "*.*.*.*", 80);              // 1
  add("www.ex", "*.*.*.*", 80);           // 2
  add("WWW.EXAMPLE", "*.*.*.*", 80);      // 3
  add("mail.example", "10.0.0.2", 80);    // 4
  add("off.example", "*.*.*.*", 80, 0);   // 5
  add("eight.example", "*.*.*.*", 8080);  // 6
  struct Row {
    const char* name;
    const char* host;
    const char* address;
    DWORD port;
    bool byName;
    int index;
  };
  const Row rows[] = {
      {"exact, first to last", "www.example", "10.0.0.1", 80, true, 0},
      {"exact needs the address", "www.example", "10.0.0.9", 80, true, 3},
      {"prefix, the later one wins", "www.exam", "10.0.0.9", 80, true, 2},
      {"prefix of another address only", "mail.example.org", "10.0.0.9", 80, false, 3},
      {"invalid hosts never match", "off.example", "10.0.0.9", 80, false, 3},
      {"port", "eight.example", "10.0.0.9", 8080, true, 6},
      {"address only", "nobody", "10.0.0.2", 80, false, 4},
      {"nothing reachable", "nobody", "10.0.0.9", 81, false, 6},
  };
  for (const Row& row : rows) {
    // A value that no row expects, so an index left unwritten fails the comparison.
    int index = -5;
    EXPECT_EQ(PickVirtualHost(hosts, row.host, row.address, row.port, &index), row.byName)
        << row.name;
    EXPECT_EQ(index, row.index) << row.name;
  }
  int index = 0;
  EXPECT_FALSE(PickVirtualHost({}, "a", "10.0.0.1", 80, &index));
  EXPECT_EQ(index, -1);
}

TEST_F(ClientConnectionTest, UpstreamResponseVersionAndKeepAlive) {
  struct Row {
    const char* name;
    DWORD proxyVersion;
    std::string response;
    BYTE originKeepAlive;  // after CheckResponseKeepAlive, from 1
    BYTE persistent;       // after CheckResponseVersion, from 1
    int number;
  };
  // The two results are independent. A 1.0 origin with keep-alive stays open while the client's
  // connection does not persist, and "close" from a 1.1 origin ends the origin's side alone. Proxy
  // version 100 lowers even a 1.1 response to 10. In the incomplete row both flags keep their
  // starting 1 and the number its initial 10.
  const Row rows[] = {
      {"proxy speaks 1.0", 100, "HTTP/1.1 200 OK\r\n\r\n", 0, 0, 10},
      {"1.1", 101, "HTTP/1.1 200 OK\r\n\r\n", 1, 1, 11},
      {"1.0 without Connection", 101, "HTTP/1.0 200 OK\r\n\r\n", 0, 0, 10},
      {"1.0 keep-alive", 101, "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n", 1, 0, 10},
      {"close only as written", 101, "HTTP/1.1 200 OK\r\nConnection: Close\r\n\r\n", 1, 1, 11},
      {"close", 101, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0, 1, 11},
      {"no status line", 101, "ICY 200 OK\r\n\r\n", 0, 0, 9},
      {"incomplete", 101, "HTTP/1.0 200 OK\r\n", 1, 1, 10},
  };
  for (const Row& row : rows) {
    settings.HttpVersionProxy = row.proxyVersion;
    ClientConnection conn(settings);
    conn.proxy.OriginKeepAlive = 1;
    conn.CheckResponseKeepAlive(row.response);
    EXPECT_EQ(conn.proxy.OriginKeepAlive, row.originKeepAlive) << row.name;
    // Set between the two calls, so the value checked below comes from CheckResponseVersion alone.
    conn.link.bPersistent = 1;
    conn.CheckResponseVersion(row.response);
    EXPECT_EQ(conn.link.bPersistent, row.persistent) << row.name;
    EXPECT_EQ(conn.request.VersionNumber, row.number) << row.name;
  }
}

class ClientConnectionSocketTest : public ClientConnectionTest {
 protected:
  void SetUp() override {
    ClientConnectionTest::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    // Sockets can be made once WSAStartup has succeeded, so the pair comes last.
    pair = wsatest::MakePair();
  }
  void TearDown() override {
    // Winsock counts startups, and each needs its own cleanup. Repeating until the call fails
    // undoes them all, however many the test caused; the bound prevents an endless loop.
    for (int i = 0; i < 100 && WSACleanup() == 0; ++i) {
    }
    ClientConnectionTest::TearDown();
  }

  static HANDLE CreateOutput(const std::string& path) {
    // Share mode 0 keeps others from opening the file, so tests close the handle before they read
    // the result. Failure is INVALID_HANDLE_VALUE, not null.
    return CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  }
  // A PUT of a 10-byte body whose first bytes came with the header block.
  void LoadPut(ClientConnection& conn, const std::string& bodyStart) {
    conn.link.Socket = pair.server;
    Load(conn, "PUT /f HTTP/1.1\r\nContent-Length: 10\r\n\r\n" + bodyStart);
    // Load does not parse anything, so the length in the header text has to be set here as well.
    conn.request.ContentLength = 10;
  }

  wsatest::Pair pair;
  // Members are built in the order of declaration: logs must stand before io, which takes it in
  // its constructor.
  ServerLogs logs{settings};
  SocketIo io{logs};
};

TEST_F(ClientConnectionSocketTest, VirtualHostPerRequestOnOneConnection) {
  sockaddr_in local{};
  int length = sizeof local;
  ASSERT_EQ(getsockname(pair.server, reinterpret_cast<sockaddr*>(&local), &length), 0);
  // Hosts are matched against the socket's own port, so the table needs the port this connection
  // really has.
  const DWORD port = ntohs(local.sin_port);
  settings.UseVirtualHost = 1;
  settings.VirtualHosts.push_back(
      std::make_unique<shell::VHost>("a.example", "127.0.0.1", port, "/srv/a", 1));
  settings.VirtualHosts.back()->SetIndex("a.html, default.htm");
  settings.VirtualHosts.push_back(
      std::make_unique<shell::VHost>("b.example", "*.*.*.*", port, "/srv/b", 1));
  settings.IndexDefault = ",a, b\t";

  ClientConnection conn(settings);
  conn.link.Socket = pair.server;
  // Runs several requests through one record. The reset comes first so that nothing of the last
  // choice remains, and the headers must be parsed before the host is selected from them.
  auto request = [&](const std::string& text) {
    conn.ResetRequest();
    Load(conn, text);
    conn.ParseVersionAndConnection();
    conn.ParseHeaders(conn.buffer.IncomingDataBuffer);
    return conn.SelectVirtualHost("myhost");
  };
  // HostHeader keeps the text as sent, while RequestHost loses the port. The 8080 has no part in
  // the match, which uses the socket's port, and the letter case is ignored.
  EXPECT_TRUE(request("GET / HTTP/1.1\r\nHost: B.Example:8080\r\n\r\n"));
  EXPECT_EQ(conn.request.HostHeader, "B.Example:8080");
  EXPECT_EQ(conn.request.RequestHost, "B.Example");
  EXPECT_EQ(conn.request.VHostIndex, 1);
  EXPECT_EQ(ntohs(conn.link.LocalAddr.sin_port), port);

  EXPECT_TRUE(request("GET / HTTP/1.1\r\nHost: a.example\r\n\r\n"));
  EXPECT_EQ(conn.request.VHostIndex, 0);
  // With host 0 chosen, the names come from that host's own list instead of IndexDefault.
  conn.BuildIndexNames();
  EXPECT_EQ(conn.request.IndexNames, (std::vector<std::string>{"a.html", "default.htm"}));

  // Without a Host header the given server name stands in. It matches no host, so the result is
  // false although an index is still set.
  EXPECT_FALSE(request("GET / HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(conn.request.RequestHost, "myhost");
  EXPECT_EQ(conn.request.VHostIndex, 1);  // the last host that the address and port reach

  settings.UseVirtualHost = 0;
  EXPECT_FALSE(request("GET / HTTP/1.1\r\nHost: a.example\r\n\r\n"));
  EXPECT_EQ(conn.request.VHostIndex, -1);
  conn.BuildIndexNames();
  // From ",a, b\t" the empty entry before the first comma is kept, and blanks and tabs around a
  // name are trimmed.
  EXPECT_EQ(conn.request.IndexNames, (std::vector<std::string>{"", "a", "b"}));
}

TEST_F(ClientConnectionSocketTest, SaveBodyWritesExactlyContentLength) {
  const std::string path = Path("put.bin");
  HANDLE file = CreateOutput(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ClientConnection conn(settings);
  LoadPut(conn, "abc");
  const std::string next = "GET /next HTTP/1.1\r\n\r\n";
  // The body arrives in three parts: 3 bytes already in the buffer, 4 here and 3 in the next send,
  // which also carries the following request. SaveBody must stop receiving after the tenth byte.
  ASSERT_EQ(send(pair.client, "defg", 4, 0), 4);
  const std::string rest = "hij" + next;
  ASSERT_EQ(send(pair.client, rest.data(), static_cast<int>(rest.size()), 0),
            static_cast<int>(rest.size()));
  EXPECT_TRUE(conn.SaveBody(file, io));
  CloseHandle(file);
  EXPECT_EQ(testsupport::ReadFile(path), "abcdefghij");
  // The request stays in the buffer as it came, and nothing of its body is left unread.
  EXPECT_EQ(BufferText(conn), "PUT /f HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
  EXPECT_EQ(conn.BodyLeftUnread(), 0);

  // The bytes after the body were left for the next request.
  char buffer[64] = {};
  int n = recv(pair.server, buffer, sizeof buffer, 0);
  // A failed recv returns a negative number, which would become a huge length if it were cast
  // unchecked.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), next);
}

TEST_F(ClientConnectionSocketTest, SaveBodyReportsAShortBody) {
  const std::string path = Path("short.bin");
  HANDLE file = CreateOutput(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ClientConnection conn(settings);
  LoadPut(conn, "ab");
  ASSERT_EQ(send(pair.client, "cd", 2, 0), 2);
  // Closing the peer ends the stream after 4 of the 10 bytes; with it open, SaveBody could go on
  // waiting for the rest.
  closesocket(pair.client);
  EXPECT_FALSE(conn.SaveBody(file, io));
  // A negative length is refused before anything is written: the file still holds just the four
  // bytes of the first call, which are kept despite its failure.
  conn.request.ContentLength = -1;
  EXPECT_FALSE(conn.SaveBody(file, io));
  CloseHandle(file);
  EXPECT_EQ(testsupport::ReadFile(path), "abcd");
}


// Records made on one thread and deleted on others, as the accept loop and the connections' threads
// do: a record's memory is never handed out while another record still holds it, and memory given
// back serves later records.
TEST_F(ClientConnectionTest, RecordsDeletedOnOtherThreadsLendTheirMemoryToLaterOnes) {
  constexpr int kRecords = 20000;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ClientConnection*> made;
  // Addresses of the records not yet taken for deletion, whereas `seen` collects every address
  // handed out. The mutex guards this set, the queue and `done`.
  std::set<const void*> live;
  std::set<const void*> seen;
  bool done = false;
  int handedOutTwice = 0;
  auto deleter = [&] {
    for (;;) {
      ClientConnection* record;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !made.empty() || done; });
        // Reached with an empty queue once `done` is set, so the threads delete what is left
        // before they end.
        if (made.empty()) return;
        record = made.front();
        made.pop_front();
        // Must come before the delete: afterwards the address may be handed out at once, and the
        // insert below would count a correct reuse as an error.
        live.erase(record);
      }
      // Outside the lock, so deletions run at the same time as each other and as the allocations.
      delete record;
    }
  };
  std::vector<std::thread> deleters;
  for (int i = 0; i < 4; ++i) deleters.emplace_back(deleter);
  for (int i = 0; i < kRecords; ++i) {
    auto* record = new ClientConnection(settings);
    record->request.Method = "GET";
    std::lock_guard<std::mutex> lock(mutex);
    // An insert that finds the address present means that its memory was given out while an
    // earlier record still held it.
    if (!live.insert(record).second) ++handedOutTwice;
    seen.insert(record);
    made.push_back(record);
    changed.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex so that a thread between its check and its sleep cannot miss the
    // wake-up.
    done = true;
  }
  changed.notify_all();
  for (std::thread& t : deleters) t.join();
  EXPECT_EQ(handedOutTwice, 0);
#if !defined(__SANITIZE_ADDRESS__)  // under AddressSanitizer every record's memory is new
  // Fewer than 10000 different addresses for 20000 records shows that memory given back by other
  // threads is used again.
  EXPECT_LT(seen.size(), static_cast<std::size_t>(kRecords / 2));
#endif
}

}  // namespace
}  // namespace server
