// What ends a connection ends it, through the running server on loopback with raw clients: a
// client that stops reading is dropped within the send bound and its slot serves another, while a
// slow reader gets the whole body; a request body that no one reads (late, or never sent after
// "Expect: 100-continue") is never taken for a request; requests pipelined behind a body are
// served, those behind an answer that ended the connection are not; the close lets the client
// read all of the answer; header blocks that could be read two ways are refused; an
// If-Modified-Since that is no date or lies ahead is ignored; a range is read as far as its
// digits go; a request buffer kept for the next client holds nothing of the last.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http_answer.h"
#include "http_text/http_date.h"
#include "plain_server.h"
#include "raw_peer.h"
#include "server/request_buffers.h"
#include "sandbox.h"
#include "server/server_timing.h"
#include "server_fixture.h"

namespace servertest {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// 2001-09-09 01:46:40 GMT: the modification time of every document.
constexpr std::int64_t kModified = 1000000000;
constexpr std::size_t kBigSize = 24 << 20;  // more than the socket buffers of both ends hold

void SetModified(const std::string& path) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                             std::chrono::seconds(kModified))));
}

// Every "HTTP/1.1 " status line in what a client received.
int Answers(const std::string& received) {
  int n = 0;
  for (std::size_t at = 0; (at = received.find("HTTP/1.1 ", at)) != std::string::npos; ++at) {
    if (at == 0 || received.compare(at - 2, 2, "\r\n") == 0 || received[at - 1] == '>') ++n;
  }
  return n;
}

class ConnectionFramingTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    root_ = Path("www");
    keepAlive_ = 100;
    httpVersion_ = 101;
    accessLog_ = Path("access.log");
    std::filesystem::create_directories(root_);
    Document("hello.txt", "hello\n");
    std::string page;
    for (int i = 0; i < 100; ++i) page += "line " + std::to_string(1000 + i) + " of the page\n";
    Document("page.txt", page);
    page_ = page;
    // Sends to a client take nothing for about 2 ms before they count as blocked: the bound of
    // 200 attempts is then a second or two.
    server::ServerTiming& timing = server::Timing();
    timing.sendBlockedWaitMs = 2;
    timing.lingerMs = 200;
  }
  void Document(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(root_ + "/" + name, bytes);
    SetModified(root_ + "/" + name);
  }
  void BigDocument() {
    std::string big(kBigSize, 'b');
    for (std::size_t at = 0; at < big.size(); at += 4096) big[at] = 'B';
    Document("big.bin", big);
  }
  std::string AccessLog() const { return testsupport::ReadFile(Path("access.log")); }

  std::string page_;
};

// ---- A client that stops reading; one that reads slowly ----------------------------------------

TEST_F(ConnectionFramingTest, AReaderThatStopsIsDroppedAndItsSlotServesAnotherClient) {
  BigDocument();
  // The accept loop waits long enough for a slot to come free.
  server::Timing().noSlotPauseMs = 50;
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) { s.MAX_THREAD = 2; }));
    RawClient first(port_), second(port_);
    ASSERT_TRUE(first.Send("GET /big.bin HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_TRUE(second.Send("GET /big.bin HTTP/1.1\r\nHost: a\r\n\r\n"));
    // Both read the start of the answer, then nothing more.
    EXPECT_FALSE(first.Receive(1, 5000).empty());
    EXPECT_FALSE(second.Receive(1, 5000).empty());
    const Clock::time_point start = Clock::now();
    RawClient third(port_);
    ASSERT_TRUE(third.Send("GET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\n"));
    const std::string answer = ReadAnswer(third, 20000);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows");
    EXPECT_EQ(BodyOf(answer), "hello\n");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15)) << "the stopped readers were dropped";
    session.Stop();
    const std::string errors = session.ErrorLog();
    EXPECT_NE(errors.find("Warning: Connection blocked in clientWrite()\r\n"), std::string::npos);
    // Each dropped transfer has its line, with the bytes that went out before it stopped.
    const std::string log = AccessLog();
    int dropped = 0;
    for (std::size_t at = 0; (at = log.find("\"GET /big.bin HTTP/1.1\" 200 ", at)) != std::string::npos; ++at) {
      const std::size_t count = at + std::string("\"GET /big.bin HTTP/1.1\" 200 ").size();
      const long long bytes = std::stoll(log.substr(count, log.find('\r', count) - count));
      EXPECT_GT(bytes, 0);
      EXPECT_LT(bytes, static_cast<long long>(kBigSize));
      ++dropped;
    }
    EXPECT_EQ(dropped, 2) << log;
  });
}

TEST_F(ConnectionFramingTest, ASlowReaderThatKeepsReadingGetsTheWholeBody) {
  BigDocument();
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_, "127.0.0.1", 16 * 1024);
    ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    const std::string header = ReadHeader(client);
    ASSERT_EQ(StatusLine(header), "HTTP/1.1 200 Document follows");
    // Pieces with pauses longer than a blocked attempt, but never 200 of them in a row.
    std::size_t body = 0;
    for (;;) {
      const std::string piece = client.Receive(256 * 1024, 5000);
      if (piece.empty()) break;
      body += piece.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(body, kBigSize);
    session.Stop();
    EXPECT_NE(session.ErrorLog().find("Warning: Connection blocked in clientWrite()\r\n"), std::string::npos)
        << "the reader was slow enough to hold the server back";
    EXPECT_NE(AccessLog().find("\"GET /big.bin HTTP/1.1\" 200 " + std::to_string(kBigSize) + "\r\n"),
              std::string::npos);
  });
}

// ---- Request bodies that no one reads ---------------------------------------------------------

// A request whose body comes late, after its answer: the body is read and dropped, never taken
// for a request, and the request that follows it on the connection is served. The body is itself
// a request that must never be answered.
TEST_F(ConnectionFramingTest, ALateBodyIsNeverTakenForTheNextRequest) {
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string modified = http_text::FormatHeaderDate(kModified);
  struct Case {
    std::string request;  // up to the blank line, without it
    std::string status;
    bool headerOnly;  // an answer without a body
  };
  const std::vector<Case> cases = {
      {"GET /hello.txt HTTP/1.1", "HTTP/1.1 200 Document follows", false},
      {"HEAD /hello.txt HTTP/1.1", "HTTP/1.1 200 Document follows", true},
      {"POST /hello.txt HTTP/1.1", "HTTP/1.1 501 Not Implemented", false},
      {"GET /missing.txt HTTP/1.1", "HTTP/1.1 404 Not Found", false},
      {"GET /hello.txt HTTP/1.1\r\nIf-Modified-Since: " + modified, "HTTP/1.1 304 Not Modified    ", true},
      {"OPTIONS /hello.txt HTTP/1.1", "HTTP/1.1 200 OK", false},
      {"DELETE /hello.txt HTTP/1.1", "HTTP/1.1 404 Not Found", false},
      {"PUT /new.txt HTTP/1.1", "HTTP/1.1 404 Not Found", false},
      {"FROB /hello.txt HTTP/1.1", "HTTP/1.1 501 Not Implemented", false},
  };
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.request);
      RawClient client(port_);
      ASSERT_TRUE(client.Send(c.request + "\r\nHost: a\r\nContent-Length: " +
                              std::to_string(smuggled.size()) + "\r\n\r\n"));
      const std::string first = c.headerOnly ? ReadHeader(client) : ReadAnswer(client);
      EXPECT_EQ(StatusLine(first), c.status) << first;
      EXPECT_EQ(HeaderOf(first, "Connection"), "");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The body, and right behind it the next request.
      ASSERT_TRUE(client.Send(smuggled + "GET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\n"));
      const std::string second = ReadAnswer(client);
      EXPECT_EQ(StatusLine(second), "HTTP/1.1 200 Document follows") << second;
      EXPECT_EQ(BodyOf(second), "hello\n");
      EXPECT_EQ(client.Receive(1, 300), "") << "one answer per request";
    }
    session.Stop();
    EXPECT_EQ(AccessLog().find("/smuggled"), std::string::npos) << AccessLog();
  });
}

// A body that is not there to read in time, or is too long to drop, ends the connection after
// the answer, which says so; one the client holds back for a word of the server
// ("Expect: 100-continue") is not waited for.
TEST_F(ConnectionFramingTest, ABodyThatIsNotDroppedEndsTheConnection) {
  struct Case {
    std::string request;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"GET /hello.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 200 Document follows"},
      {"POST /hello.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 501 Not Implemented"},
      {"POST /hello.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\nstart",
       "HTTP/1.1 501 Not Implemented"},
  };
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.request);
      RawClient client(port_);
      ASSERT_TRUE(client.Send(c.request));
      const Clock::time_point start = Clock::now();
      const std::string answer = ReadAnswer(client);
      EXPECT_EQ(StatusLine(answer), c.status);
      EXPECT_EQ(HeaderOf(answer, "Connection"), "close");
      std::string rest;
      EXPECT_TRUE(client.ReadUntilClosed(&rest, 5000));
      EXPECT_EQ(rest, "");
      EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(server::Timing().bodyDropMs))
          << "the body was not waited for";
    }
    // A body that stops coming: the connection ends once the wait for it is over.
    server::Timing().bodyDropMs = 300;
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /hello.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nabc"));
    EXPECT_EQ(StatusLine(ReadAnswer(client)), "HTTP/1.1 200 Document follows");
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 5000));
    EXPECT_EQ(rest, "");
  });
}

TEST_F(ConnectionFramingTest, ARequestPipelinedBehindABodyIsServed) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const std::string& first : {"POST /hello.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody"s,
                                     "PUT /new.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody"s,
                                     "GET /hello.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody"s}) {
      SCOPED_TRACE(first);
      RawClient client(port_);
      ASSERT_TRUE(client.Send(first + "GET /page.txt HTTP/1.1\r\nHost: a\r\n\r\n"));
      const std::string answer = ReadAnswer(client);
      EXPECT_NE(StatusLine(answer), "");
      const std::string next = ReadAnswer(client);
      EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 Document follows") << next;
      EXPECT_TRUE(BodyOf(next) == page_);
    }
    EXPECT_FALSE(std::filesystem::exists(root_ + "/new.txt"));
  });
}

// ---- Nothing after an answer that ended the connection ------------------------------------------

TEST_F(ConnectionFramingTest, NothingIsServedAfterAnAnswerThatEndedTheConnection) {
  struct Case {
    const char* name;
    std::string first;  // the request whose answer ends the connection
    std::string header; // a line that answer carries
  };
  const std::string next = "GET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::vector<Case> cases = {
      {"Connection: close", "GET /hello.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
       "\r\nConnection: close\r\n"},
      {"an unframed 1.0 answer",
       "GET /page.txt HTTP/1.0\r\nConnection: keep-alive\r\nAccept-Encoding: gzip\r\n\r\n",
       "\r\nContent-Encoding: gzip\r\nConnection: close\r\n"},
      {"a range", "GET /page.txt HTTP/1.1\r\nHost: a\r\nRange: bytes=0-9\r\n\r\n",
       "\r\nContent-Range: bytes 0-9/"},
      {"a 1.0 request", "GET /hello.txt HTTP/1.0\r\n\r\n", "\r\nConnection: close\r\n"},
  };
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) { s.GZipEncoding = 1; }));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RawClient client(port_);
      ASSERT_TRUE(client.Send(c.first + next + next));
      std::string all;
      EXPECT_TRUE(client.ReadUntilClosed(&all, 5000));
      EXPECT_EQ(Answers(all), 1) << all.substr(0, 400);
      EXPECT_NE(all.find(c.header), std::string::npos) << all.substr(0, 400);
    }
    session.Stop();
    const std::string log = AccessLog();
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), cases.size()) << log;
  });
}

// The close ends the sending side first and reads what the client still sends: a client that
// sent more than the server read gets the whole answer, not a reset that cuts it.
TEST_F(ConnectionFramingTest, TheCloseLetsTheClientReadTheWholeAnswer) {
  BigDocument();
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n" +
                            std::string(100 * 1024, 'j')));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string all;
    EXPECT_TRUE(client.ReadUntilClosed(&all, 5000));
    EXPECT_EQ(BodyOf(all).size(), kBigSize);
  });
}

// ---- Header blocks that could be read two ways --------------------------------------------------

TEST_F(ConnectionFramingTest, HeaderSyntaxThatCouldBeReadTwoWaysIsRefusedAndEndsTheConnection) {
  struct Case {
    const char* name;
    std::string lines;  // header lines after the request line, each with its CR LF
  };
  const std::vector<Case> cases = {
      {"a blank before the colon", "Host: a\r\nContent-Length : 33\r\n"},
      {"a tab before the colon", "Host: a\r\nContent-Length\t: 33\r\n"},
      {"a bare CR inside a field", "Host: a\r\nX-Note: a\rContent-Length: 33\r\n"},
      {"a line without a colon", "Host: a\r\nContent-Length 33\r\n"},
      {"an empty field name", "Host: a\r\n: 33\r\n"},
      {"an invalid field name", "Host: a\r\nX(Note): 1\r\n"},
      {"two Host fields", "Host: a\r\nHost: b\r\n"},
      {"a Host with a blank", "Host: a b\r\n"},
      {"a Host with a slash", "Host: a/b\r\n"},
      {"a continuation before any field", " Host: a\r\n"},
      {"ten digits of length", "Host: a\r\nContent-Length: 0000000033\r\n"},
      {"a signed length", "Host: a\r\nContent-Length: +33\r\n"},
      {"a length with trailing characters", "Host: a\r\nContent-Length: 33x\r\n"},
      {"two different lengths", "Host: a\r\nContent-Length: 33\r\nContent-Length: 34\r\n"},
      {"a folded length", "Host: a\r\nContent-Length: 3\r\n 3\r\n"},
      {"a folded Host", "Host: a\r\n .b\r\n"},
      {"a folded Transfer-Encoding", "Host: a\r\nTransfer-Encoding: identity\r\n chunked\r\n"},
      {"a chunked body beside a length", "Host: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n"},
      {"a coding other than chunked", "Host: a\r\nTransfer-Encoding: gzip\r\n"},
      {"a zero byte", "Host: a\r\nX-Note: a\0b\r\n"s},
  };
  // A request that waited for more would wait for the idle limit: 20 s here.
  server::Timing().idleSelectLimit = 1000;
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RawClient client(port_);
      const Clock::time_point start = Clock::now();
      ASSERT_TRUE(client.Send("GET /hello.txt HTTP/1.1\r\n" + c.lines + "\r\n" +
                              "GET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\n"));
      const std::string answer = ReadAnswer(client);
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 400 Invalid") << answer;
      EXPECT_NE(BodyOf(answer).find("Invalid Request"), std::string::npos);
      EXPECT_EQ(HeaderOf(answer, "Connection"), "close");
      std::string rest;
      EXPECT_TRUE(client.ReadUntilClosed(&rest, 5000));
      EXPECT_EQ(rest, "") << "nothing more is read as a request";
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
    session.Stop();
    const std::string errors = session.ErrorLog();
    std::size_t refusals = 0;
    for (std::size_t at = 0; (at = errors.find("Error Response 400 Thread ", at)) != std::string::npos; ++at)
      ++refusals;
    EXPECT_EQ(refusals, cases.size());
  });
}

// Other header lines keep their reading: a folded field of another name, equal lengths, a Host
// with a port, Transfer-Encoding "identity".
TEST_F(ConnectionFramingTest, OtherHeaderLinesKeepTheirReading) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /hello.txt HTTP/1.1\r\nHost: a\r\nX-Note: a\r\n\tcontinued\r\n"
                            "Content-Length: 2\r\ncontent-length: 2\r\nUser-Agent: probe\r\n\r\nxy"
                            "GET /hello.txt HTTP/1.1\r\nHost: a:80\r\nTransfer-Encoding: identity\r\n\r\n"));
    EXPECT_EQ(StatusLine(ReadAnswer(client)), "HTTP/1.1 200 Document follows");
    const std::string second = ReadAnswer(client);
    EXPECT_EQ(StatusLine(second), "HTTP/1.1 200 Document follows") << second;
    EXPECT_EQ(BodyOf(second), "hello\n");
  });
}

// ---- If-Modified-Since and Range ----------------------------------------------------------------

TEST_F(ConnectionFramingTest, AnIfModifiedSinceThatIsNoDateOrLiesAheadIsIgnored) {
  struct Case {
    std::string date;
    bool notModified;
  };
  const std::vector<Case> cases = {
      {"Sun, 09 Sep 2001 01:46:40 GMT", true},
      {"Sunday, 09-Sep-01 01:46:40 GMT", true},
      {"Sun Sep  9 01:46:40 2001", true},
      {"Mon, 01 Jan 2024 00:00:00 GMT", true},
      {"Sun, 09 Sep 2001 01:46:39 GMT", false},
      {"garbage", false},
      {"99 Garbage 2030", false},
      {"Sun, 31 Sep 2001 00:00:00 GMT", false},
      {"Sun, 09 Sep 2001 25:00:00 GMT", false},
      {"Fri, 01 Jan 2100 00:00:00 GMT", false},
      {http_text::FormatHeaderDate(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count() +
                                   24 * 3600),
       false},
  };
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.date);
      const std::string answer =
          ExchangeWith(port_, "GET /hello.txt HTTP/1.0\r\nIf-Modified-Since: " + c.date + "\r\n\r\n");
      EXPECT_EQ(StatusLine(answer),
                c.notModified ? "HTTP/1.1 304 Not Modified    " : "HTTP/1.1 200 Document follows");
      EXPECT_EQ(BodyOf(answer), c.notModified ? "" : "hello\n");
    }
  });
}

TEST_F(ConnectionFramingTest, ARangeIsReadAsFarAsItsDigitsGo) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    const std::string answer =
        ExchangeWith(port_, "GET /page.txt HTTP/1.0\r\nRange: bytes=0-99abc\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 206 Partial Content ");
    EXPECT_EQ(HeaderOf(answer, "Content-Range"), "bytes 0-99/" + std::to_string(page_.size()));
    EXPECT_EQ(HeaderOf(answer, "Content-Length"), "100");
    EXPECT_EQ(BodyOf(answer), page_.substr(0, 100));
  });
}

// ---- A request buffer kept for the next client ------------------------------------------------

// Long requests, with bodies that arrive with them and after them, pipelined and with a host in
// the URL, on connections that then end: every buffer kept for the next connection is zero
// throughout once a small request on a new connection was served after them.
TEST_F(ConnectionFramingTest, AKeptRequestBufferHoldsNothingOfTheClientBefore) {
  const std::string fill(30000, 'F');
  const std::string body(60000, 'Z');
  const std::vector<std::string> requests = {
      "POST /hello.txt HTTP/1.1\r\nHost: a\r\nX-Fill: " + fill + "\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body,
      "GET /page.txt HTTP/1.1\r\nHost: a\r\nX-Fill: " + fill + "\r\nContent-Length: 4\r\n\r\nbody" +
          "GET http://a/hello.txt HTTP/1.1\r\nHost: a\r\nX-Fill: " + fill.substr(0, 20000) +
          "\r\nConnection: close\r\n\r\n",
  };
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const std::string& request : requests) {
      RawClient client(port_);
      ASSERT_TRUE(client.Send(request));
      std::string received;
      client.ReadUntilClosed(&received, 3000);
      EXPECT_NE(StatusLine(received), "");
    }
    const std::string small = ExchangeWith(port_, "GET /hello.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(BodyOf(small), "hello\n");
    session.Stop();
    // The stopped server's buffers are all kept (the bound is far above these few): take them all.
    const DWORD size = session.Settings().InBufSize + 16;
    std::vector<server::RequestBuffer> taken(16);
    for (server::RequestBuffer& buffer : taken) {
      ASSERT_TRUE(server::TakeRequestBuffer(size, &buffer));
      const std::string_view bytes(buffer.view, buffer.size);
      EXPECT_EQ(bytes.find_first_not_of('\0'), std::string_view::npos)
          << bytes.substr(bytes.find_first_not_of('\0'), 40);
    }
    for (const server::RequestBuffer& buffer : taken) server::ReturnRequestBuffer(buffer, 0, 0);
  });
}

}  // namespace
}  // namespace servertest
