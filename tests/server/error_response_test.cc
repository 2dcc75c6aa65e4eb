// The error answer against the running server: header order for 401, 302 and the MSIE 5 rule
// (a test handler answers by the URL); through the real handler, the Connection lines and HEAD on
// a kept connection, the logs with NotLog4xx, the error documents (file, URL, another server, a
// program) and the Japanese page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "plain_server.h"
#include "platform/win32/os_info.h"
#include "raw_peer.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/error_response.h"
#include "server/error_texts.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_handler.h"
#include "server_fixture.h"

namespace servertest {
namespace {

namespace texts = server::texts;

// The 401 case of HeaderLinesComeInTheirOrder spells this realm out again, so a change here has to
// be made there too.
constexpr char kRealm[] = "Staff Only";

// Answers by the URL's first segment: /401, /404..., /302, /500; the page's language follows
// Accept-Language as the real handler's does.
server::RequestHandler RefusingHandler() {
  return [](server::httpWindow& window, int slot, int kind) {
    server::Request r(window, slot, kind);
    server::ClientConnection& c = r.conn;
    // The view points into the connection's receive buffer and takes its length from
    // BytesInBuffer, so the end of the text does not depend on a terminating zero.
    const std::string_view text(c.buffer.IncomingDataBuffer,
                                static_cast<std::size_t>(c.buffer.BytesInBuffer));
    const server::RequestLine line = server::ReadRequestLine(text);
    r.method = line.method;
    // Both fields get the URL as it was received, with no decoding of %XX. With the real handler
    // the two logs differ: LogLinesAndNotLog4xx expects /missingA in the access log and
    // /missing%41 in the error log.
    r.url = r.rawUrl = line.url;
    // This has to come before FindHeader below, which looks up a header of this same request on
    // the connection.
    c.ParseHeaders(text);
    c.SelectVirtualHost(window.HostName);
    // A null result means the client sent no such header; Japanese then keeps the value it had.
    if (const server::HeaderValue* language = c.FindHeader("accept-language")) {
      c.request.Japanese = language->Value.find("ja") != std::string::npos ? 1 : 0;
    }
    c.request.AuthRealm = kRealm;
    // With start position 0, rfind can match at the beginning alone, so this is a prefix test:
    // "/401" and "/401/x" match, while "/a/401" falls through to the 404.
    if (r.url.rfind("/401", 0) == 0) {
      server::SetAnswer(r, 401, "%s 401 Unauthorized\r\n", texts::kAuthorizationRequired,
                        &texts::kWrongCredentials);
    } else if (r.url.rfind("/302", 0) == 0) {
      server::SetRedirect(r, "/moved/here");
    } else if (r.url.rfind("/500", 0) == 0) {
      server::SetAnswer(r, 500, "%s 500 Server Error\r\n", texts::kProxyNoConnection);
    } else {
      server::SetAnswer(r, 404, "%s 404 Not Found\r\n", texts::kNotFound);
    }
    return server::SendErrorResponse(r);
  };
}

// One answer: the header up to its blank line and the Content-Length bytes after it.
struct Answer {
  std::string header;  // with the Date value as "<date>"
  std::string body;
};

// The header alone, as a HEAD answer has nothing after it.
Answer ReadHeader(RawClient& client) {
  Answer a;
  // Reading byte by byte stops exactly behind the blank line; a larger read could swallow the
  // start of the body or of the next answer on a kept connection. The 8192 limit ends the loop
  // when no blank line comes.
  while (a.header.size() < 8192 && a.header.find("\r\n\r\n") == std::string::npos) {
    const std::string byte = client.Receive(1, 3000);
    // Nothing more arrived, so the caller gets the part of the header read so far, and its
    // comparison with the full header fails.
    if (byte.empty()) break;
    a.header += byte;
  }
  const std::size_t date = a.header.find("Date: ");
  if (date != std::string::npos) {
    // "Date: " is 6 characters long. With the line at position 100 and its CR at 135, 135 - 100 -
    // 6 = 29 characters from 106 on are replaced, which leaves a fixed text for Head to expect.
    a.header.replace(date + 6, a.header.find('\r', date) - date - 6, "<date>");
  }
  return a;
}

// Not for HEAD requests: their answer states a Content-Length but has no body, so this would wait
// for bytes that don't come or take them from the next answer.
Answer ReadAnswer(RawClient& client) {
  Answer a = ReadHeader(client);
  const std::size_t length = a.header.find("Content-Length: ");
  if (length != std::string::npos) {
    // "Content-Length: " is 16 characters long, and stoul stops at the CR behind the digits.
    // Without that header the body stays empty.
    a.body = client.Receive(std::stoul(a.header.substr(length + 16)), 3000);
  }
  return a;
}

// Waits until the file holds `text`.
bool AwaitFile(const std::string& path, const std::string& text, int ms = 3000) {
  // A client can have its answer before the log line is in the file, so the file is polled up to a
  // deadline. The steady clock keeps that deadline in place when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (testsupport::ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Running out of time is a plain false and no test failure by itself, so the callers wrap the
  // call in EXPECT_TRUE or ASSERT_TRUE.
  return false;
}

// Gives the complete header, so a comparison also catches a line that is extra or out of order.
// `middle` has to consist of whole lines with their CRLF, and "<date>" has to match what
// ReadHeader puts in place of the date.
std::string Head(const std::string& status, const std::string& middle, std::size_t length) {
  return "HTTP/1.1 " + status + "\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\nDate: <date>\r\n" +
         middle + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// SetUp fills in the port, root and log path before a test calls Plain for the settings of a
// restart, so a test body states just the settings that matter to it.
class ErrorResponseTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    root_ = Path("root");
    keepAlive_ = 5;
    httpVersion_ = 101;
    accessLog_ = AccessLog();
    // This creates root as well. A request for /dir without the final slash is how the tests get a
    // redirect from the real handler, to /dir/.
    std::filesystem::create_directories(Path("root/dir"));
  }
  void TearDown() override {
    // The producers are reached through a global function, and ProgramAsErrorDocument stores a
    // lambda there that refers to its own local variables. Clearing both hooks here, which also
    // happens after a failed assertion, keeps a later test from calling into a finished one.
    server::Producers().FindProgIndex = nullptr;
    server::Producers().cgiOut = nullptr;
    ServerTest::TearDown();
  }
  std::string AccessLog() { return Path("access.log"); }
  // One request on a connection of its own.
  Answer Ask(const std::string& request) {
    RawClient client(port_);
    // ASSERT_TRUE would not compile here: it returns without a value, and this function returns an
    // Answer.
    EXPECT_TRUE(client.Send(request));
    return ReadAnswer(client);
  }
};

TEST_F(ErrorResponseTest, HeaderLinesComeInTheirOrder) {
  struct Case {
    const char* request;
    const char* status;
    const char* middle;  // the lines between Date and Content-Length
  } cases[] = {
      {"GET /401 HTTP/1.1\r\nHost: h.example:8080\r\n\r\n", "401 Unauthorized",
       "Content-Type: text/html\r\nWWW-Authenticate: Basic realm=\"Staff Only\"\r\n"},
      {"GET /302 HTTP/1.1\r\nHost: h.example:8080\r\n\r\n", "302 Found",
       "Location: http://h.example:8080/moved/here\r\nContent-Type: text/html\r\n"},
      {"GET /404 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "404 Not Found",
       "Content-Type: text/html\r\nConnection: close\r\n"},
      // A 500 to MSIE 5 goes out as 200 when programs are waited for; other agents get 500.
      {"GET /500 HTTP/1.1\r\nHost: a\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.5)\r\n\r\n",
       "200 Server Error", "Pragma: no-cache\r\nContent-Type: text/html\r\n"},
      {"GET /500 HTTP/1.1\r\nHost: a\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n\r\n",
       "500 Server Error", "Content-Type: text/html\r\n"},
  };
  server::SetRequestHandler(RefusingHandler());
  RunServer([&](Session& session) {
    // The MSIE 5 case depends on WaitCGIFin; the other four cases run with the same setting to
    // show that it leaves their status alone.
    session.Restart(Plain([](shell::Settings& s) { s.WaitCGIFin = 1; }));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.request);
      const Answer a = Ask(c.request);
      // The expected length is the number of body bytes that arrived, so a Content-Length larger
      // than the body sent fails here.
      EXPECT_EQ(a.header, Head(c.status, c.middle, a.body.size()));
      EXPECT_NE(a.body.find("</"), std::string::npos) << "the page";
    }
    // The MSIE 5 answer is still a 500 for the logs.
    EXPECT_TRUE(AwaitFile(AccessLog(), "\"GET /500 HTTP/1.1\" 500 "));
    // The quote in the pattern is the one that closes the request line, so it finds a status of
    // 200 but not a size of 200 bytes.
    EXPECT_EQ(testsupport::ReadFile(AccessLog()).find("\" 200 "), std::string::npos);
  });
}

// Three requests share one connection: HTTP/1.0 has to ask for it to be kept, HTTP/1.1 gets that
// without asking, and Connection: close ends it.
TEST_F(ErrorResponseTest, RefusedRequestsKeepTheConnection) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /missing HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    const Answer first = ReadAnswer(client);
    EXPECT_EQ(first.header, Head("404 Not Found", "Content-Type: text/html\r\nConnection: Keep-Alive\r\n",
                                 first.body.size()));
    // HEAD: the same header and no body, so the next answer follows at once.
    ASSERT_TRUE(client.Send("HEAD /missing HTTP/1.1\r\nHost: a\r\n\r\n"));
    // HEAD must state the length of the page that GET delivered, which is why the first body's
    // size is used here.
    EXPECT_EQ(ReadHeader(client).header,
              Head("404 Not Found", "Content-Type: text/html\r\n", first.body.size()));
    ASSERT_TRUE(client.Send("GET /missing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000));
    // A body sent after the HEAD answer would stand at the start of `rest`, so finding the status
    // line at position 0 also proves there was none.
    EXPECT_EQ(rest.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << rest;
    EXPECT_NE(rest.find("\r\nConnection: close\r\n"), std::string::npos) << rest;
  });
}

TEST_F(ErrorResponseTest, LogLinesAndNotLog4xx) {
  RunServer([&](Session& session) {
    for (const BYTE notLog4xx : {0, 1}) {
      SCOPED_TRACE(notLog4xx);
      session.Restart(Plain([&](shell::Settings& s) {
        s.NotLog4xx = notLog4xx;
        // Each round has a log file of its own; in a shared one the second round would find the
        // 404 line of the first.
        s.LogPathCommon = Path("access" + std::to_string(notLog4xx) + ".log");
      }));
      const std::string log = Path("access" + std::to_string(notLog4xx) + ".log");
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /missing%41 HTTP/1.1\r\nHost: a\r\n\r\n"));
      const Answer missing = ReadAnswer(client);
      ASSERT_TRUE(client.Send("GET /dir HTTP/1.1\r\nHost: a\r\n\r\n"));
      const Answer moved = ReadAnswer(client);
      EXPECT_NE(moved.header.find("\r\nLocation: http://a/dir/\r\n"), std::string::npos) << moved.header;
      // The answers are logged in order on one connection: once the 302 is there, so is the 404.
      ASSERT_TRUE(AwaitFile(log, "\"GET /dir HTTP/1.1\" 302 " + std::to_string(moved.body.size()) + "\r\n"));
      const bool has404 = testsupport::ReadFile(log).find(
                              "\"GET /missingA HTTP/1.1\" 404 " + std::to_string(missing.body.size()) +
                              "\r\n") != std::string::npos;
      EXPECT_EQ(has404, notLog4xx == 0) << testsupport::ReadFile(log);
    }
    const std::string errors = session.ErrorLog();
    // The error log names the URL as it was received.
    EXPECT_NE(errors.find("Error Response 404 Thread 0(ID= "), std::string::npos) << errors;
    EXPECT_NE(errors.find(") to 127.0.0.1 for \"/missing%41\"\r\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Error Response 302"), std::string::npos) << "redirects are no errors";
  });
}

TEST_F(ErrorResponseTest, ErrorDocuments) {
  // The numbered records make the text differ from place to place, so a block that is lost,
  // repeated or swapped on the way shows up in the comparison.
  const std::string big = [] {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "record " + std::to_string(i) + "\n";
    return text;
  }();
  // One folder lies outside the document root and one inside it: a document named by file path may
  // come from either, one named by URL is looked up below the root.
  std::filesystem::create_directories(Path("messages"));
  std::filesystem::create_directories(Path("root/messages"));
  testsupport::WriteFile(Path("root/messages/404.html"), "<P>our own 404</P>");
  testsupport::WriteFile(Path("messages/big.html"), big);
  testsupport::WriteFile(Path("messages/empty.html"), "");
  struct Case {
    std::string document;
    std::string body;      // empty: the built-in page
    std::string errorLog;  // a text the error log must have
  } cases[] = {
      {Path("root/messages/404.html"), "<P>our own 404</P>", ""},
      {"/messages/404.html", "<P>our own 404</P>", ""},  // a URL of this server
      {Path("messages/big.html"), big, ""},
      {Path("messages/none.html"), "", "Can't Create Message File\r\n"},
      {"/messages/none.html", "", "Can't Create Message File\r\n"},
      {Path("messages/empty.html"), "", "Size of the Message File is 0.\r\n"},
  };
  RunServer([&](Session& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.document);
      session.Restart(Plain([&](shell::Settings& s) {
        s.Messages404 = 1;
        s.Messages404File = c.document;
      }));
      const Answer a = Ask("GET /missing HTTP/1.1\r\nHost: a\r\n\r\n");
      EXPECT_EQ(a.header, Head("404 Not Found", "Content-Type: text/html\r\n", a.body.size()));
      // A document that can't be used must not change the answer's status: the client gets the
      // built-in page, still as a 404, and the reason goes to the error log.
      if (c.body.empty()) {
        EXPECT_NE(a.body.find("Not found - file doesn't exist"), std::string::npos) << a.body;
        EXPECT_TRUE(session.AwaitErrorLog(c.errorLog, 2000)) << session.ErrorLog();
      } else {
        // EXPECT_TRUE on the comparison keeps a body of 200000 bytes out of the failure message,
        // which shows the first 200 instead.
        EXPECT_TRUE(a.body == c.body) << a.body.substr(0, 200);
        EXPECT_TRUE(AwaitFile(AccessLog(), "\"GET /missing HTTP/1.1\" 404 " + std::to_string(c.body.size()) + "\r\n"));
      }
    }
    // A document on another server: a redirect that keeps the reason phrase, logged as 404. A
    // HEAD of a file document gets its header alone.
    session.Restart(Plain([&](shell::Settings& s) {
      s.Messages404 = 1;
      s.Messages404File = "http://other/x";
    }));
    const Answer away = Ask("GET /missing HTTP/1.1\r\nHost: a\r\n\r\n");
    // Location follows Content-Type here, while the plain redirect in HeaderLinesComeInTheirOrder
    // has it the other way round.
    EXPECT_EQ(away.header, Head("302 Not Found", "Content-Type: text/html\r\nLocation: http://other/x\r\n", 0));
    EXPECT_TRUE(AwaitFile(AccessLog(), "\"GET /missing HTTP/1.1\" 404 0\r\n"));
    session.Restart(Plain([&](shell::Settings& s) {
      s.Messages404 = 1;
      s.Messages404File = Path("root/messages/404.html");
    }));
    RawClient client(port_);
    // Both requests go out in one send, so the second answer has to follow the first header
    // directly.
    ASSERT_TRUE(client.Send("HEAD /missing HTTP/1.1\r\nHost: a\r\n\r\nGET /dir HTTP/1.1\r\nHost: a\r\n\r\n"));
    // 18 is the length of "<P>our own 404</P>": 3 + 11 + 4.
    EXPECT_EQ(ReadHeader(client).header, Head("404 Not Found", "Content-Type: text/html\r\n", 18));
    EXPECT_EQ(ReadHeader(client).header.rfind("HTTP/1.1 302 Found\r\n", 0), 0u)
        << "no body before the next answer";
  });
}

TEST_F(ErrorResponseTest, ProgramAsErrorDocument) {
  struct Seen {
    int status = 0;
    std::string url, path, method;
  } seen;
  int result = 0;
  server::Producers().FindProgIndex = [](server::Request& r, std::string_view extension) {
    r.conn.dynamic.ProgIndex = 0;
    return extension == "pl";
  };
  server::Producers().cgiOut = [&](server::Request& r, int status, const std::string& url,
                                   std::string& path, const char* method) {
    // The values are stored before the answer is sent, so they are complete once Ask has returned.
    seen = {status, url, path, method};
    if (result == 0) {
      const std::string answer = "HTTP/1.1 404 From Program\r\nContent-Length: 2\r\n\r\nok";
      r.window.SendAll(r.conn.link.Socket, answer.data(), static_cast<int>(answer.size()), 0);
      return 0;
    }
    // A program that fails leaves its own answer behind; the built-in page must not carry it.
    server::SetAnswer(r, 500, "%s 500 Server Error\r\n", "broken");
    return result;
  };
  RunServer([&](Session& session) {
    session.Restart(Plain([&](shell::Settings& s) {
      s.Messages404 = 1;
      s.Messages404File = "/cgi/404.pl";
    }));
    Answer a = Ask("GET /missing/asked HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(a.header, "HTTP/1.1 404 From Program\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(a.body, "ok");
    EXPECT_EQ(seen.status, 404);
    // The program is told the URL the client asked for, while its path comes from the error
    // document setting, joined to the root.
    EXPECT_EQ(seen.url, "/missing/asked");
    EXPECT_EQ(seen.path, Path("root") + "/cgi/404.pl");
    EXPECT_EQ(seen.method, "GET");
    // In the second round the program fails with 500, yet the client must still see the original
    // 404 and its page.
    result = 500;
    a = Ask("GET /missing HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(a.header, Head("404 Not Found", "Content-Type: text/html\r\n", a.body.size()));
    EXPECT_NE(a.body.find("Not found - file doesn't exist"), std::string::npos) << a.body;
  });
}

TEST_F(ErrorResponseTest, JapaneseClientGetsTheJapanesePage) {
  win32::SetJapaneseSystemForTest(true);
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) { s.English = 0; }));
    const Answer a = Ask("GET /missing HTTP/1.1\r\nHost: a\r\nAccept-Language: ja, en\r\n\r\n");
    // "みつかりません" in code page 932.
    EXPECT_NE(a.body.find("\x82\xdd\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1"), std::string::npos)
        << a.body;
    // The English text must be gone, not merely joined by the Japanese one.
    EXPECT_EQ(a.body.find("Not found"), std::string::npos);
    EXPECT_NE(a.header.find("\r\nContent-Type: text/html; charset=Shift_JIS\r\n"), std::string::npos)
        << a.header;
  });
}

}  // namespace
}  // namespace servertest
