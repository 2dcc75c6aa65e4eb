// The end of a request against the running server: every kind of answer leaves exactly one line
// in the access log (the proxy gate's answers in the proxy log), with the status and byte count
// its producer reported, and with NotLog4xx On the answers of 400 and more leave none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "http_answer.h"
#include "platform/win32/dynamic_library.h"
#include "raw_peer.h"
#include "sandbox.h"
#include "server_fixture.h"

namespace servertest {
namespace {

struct Case {
  const char* kind;
  std::string request;  // sent on a connection of its own, which the answer closes
  bool onProxyPort;     // sent to the proxy port, whose gate answers it
  std::string status;   // the answer's status line
  std::string logged;   // its log line from the request part on, without the byte count
  std::string count;    // the byte count logged; empty: the length of the answer's page
};

class RequestEndTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    proxyPort_ = FreePort();
    std::filesystem::create_directories(Path("www/sub"));
    testsupport::WriteFile(Path("www/hello.txt"), "hello\n");
    // Modified in 2001, so that an If-Modified-Since of 2010 finds it not modified.
    std::filesystem::last_write_time(
        Path("www/hello.txt"),
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1000000000))));
    // Without the proxy library the proxy gate still answers: CONNECT has no tunnel to offer.
    win32::SetLibraryPathForTest("TORLAN.DLL", "/nonexistent/libtorlan.so");
  }
  void TearDown() override {
    win32::SetLibraryPathForTest("TORLAN.DLL", std::nullopt);
    ServerTest::TearDown();
  }

  void Configure(shell::Settings& s, bool notLog4xx) {
    s.HTTPServer = 1;
    s.ServerPort = port_;
    s.DocumentRoot = Path("www");
    s.Log = 1;
    s.LogPathCommon = Path("access.log");
    s.ProxyLog = 1;
    s.LogPathProxy = Path("proxy.log");
    s.NotLog4xx = notLog4xx ? 1 : 0;
    // A proxy port for ftp:// and CONNECT only, whose gate refuses http://.
    s.ProxyServer = 1;
    s.PassHttp = 0;
    s.PassFtp = 1;
    s.PassSecurity = 1;
    s.ProxyIP = "*.*.*.*";
    s.ServerPortProxy = s.ProxyFtp = s.ProxySsl = proxyPort_;
  }

  // The lines of a log, each without the prefix before the request part.
  std::vector<std::string> Lines(const std::string& name) const {
    const std::string log = testsupport::ReadFile(Path(name));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find("\r\n", at);
      const std::string line = log.substr(at, end - at);
      const std::size_t part = line.find("] \"");
      lines.push_back(part == std::string::npos ? line : line.substr(part + 2));
      at = end == std::string::npos ? log.size() : end + 2;
    }
    return lines;
  }

  std::uint16_t port_ = 0;
  std::uint16_t proxyPort_ = 0;
};

TEST_F(RequestEndTest, EveryAnswerIsLoggedOnceAndNotLog4xxLeavesOutTheRefusals) {
  const std::vector<Case> cases = {
      {"a document", "GET /hello.txt HTTP/1.0\r\n\r\n", false, "HTTP/1.1 200 Document follows",
       "\"GET /hello.txt HTTP/1.0\" 200 ", "6"},
      {"not modified",
       "GET /hello.txt HTTP/1.0\r\nIf-Modified-Since: Fri, 01 Jan 2010 00:00:00 GMT\r\n\r\n", false,
       "HTTP/1.1 304 Not Modified    ", "\"GET /hello.txt HTTP/1.0\" 304 ", "0"},
      {"a range", "GET /hello.txt HTTP/1.0\r\nRange: bytes=1-3\r\n\r\n", false,
       "HTTP/1.1 206 Partial Content ", "\"GET /hello.txt HTTP/1.0\" 206 ", "3"},
      {"an error answer", "GET /missing.txt HTTP/1.0\r\n\r\n", false, "HTTP/1.1 404 Not Found",
       "\"GET /missing.txt HTTP/1.0\" 404 ", ""},
      {"a redirect", "GET /sub HTTP/1.0\r\n\r\n", false, "HTTP/1.1 302 Found",
       "\"GET /sub HTTP/1.0\" 302 ", ""},
      {"OPTIONS", "OPTIONS /hello.txt HTTP/1.0\r\n\r\n", false, "HTTP/1.1 200 OK",
       "\"OPTIONS /hello.txt HTTP/1.0\" 200 ", "0"},
      {"a refused DELETE", "DELETE /hello.txt HTTP/1.0\r\n\r\n", false, "HTTP/1.1 404 Not Found",
       "\"DELETE /hello.txt HTTP/1.0\" 404 ", ""},
      {"HEAD", "HEAD /hello.txt HTTP/1.0\r\n\r\n", false, "HTTP/1.1 200 Document follows",
       "\"HEAD /hello.txt HTTP/1.0\" 200 ", "6"},
      {"the proxy gate's refusal", "GET http://elsewhere/ HTTP/1.0\r\n\r\n", true,
       "HTTP/1.1 403 Forbidden", "\"GET http://elsewhere/ HTTP/1.0\" 403 ", ""},
      {"CONNECT without a tunnel", "CONNECT elsewhere:443 HTTP/1.0\r\n\r\n", true,
       "HTTP/1.1 501 Not Implemented", "\"CONNECT elsewhere:443 HTTP/1.0\" 501 ", ""},
  };
  RunServer([&](Session& session) {
    for (bool notLog4xx : {false, true}) {
      SCOPED_TRACE(notLog4xx ? "NotLog4xx On" : "NotLog4xx Off");
      session.Restart([&](shell::Settings& s) { Configure(s, notLog4xx); });
      std::vector<std::string> access, proxy;
      for (const Case& c : cases) {
        const std::string answer = ExchangeWith(c.onProxyPort ? proxyPort_ : port_, c.request);
        EXPECT_EQ(StatusLine(answer), c.status) << c.kind;
        const bool refusal = c.status[9] >= '4';
        if (notLog4xx && refusal) continue;
        const std::string count = c.count.empty() ? std::to_string(BodyOf(answer).size()) : c.count;
        (c.onProxyPort ? proxy : access).push_back(c.logged + count);
      }
      session.Stop();
      EXPECT_EQ(Lines("access.log"), access);
      EXPECT_EQ(Lines("proxy.log"), proxy);
      std::filesystem::remove(Path("access.log"));
      std::filesystem::remove(Path("proxy.log"));
    }
  });
}

}  // namespace
}  // namespace servertest
