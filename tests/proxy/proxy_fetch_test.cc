// The fetch end to end inside the running server, against an origin that plays a script: how
// each framing of an answer reaches the client (chunked in capitals, a header block cut by the
// close or by silence, line feeds alone, no status line at all), which answers a pipelined
// request may follow, the error log's lines of the response wait, the proxy log's byte count,
// and a client that leaves while the origin is silent or while the connect to it waits.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "proxy/fetch_timing.h"
#include "proxy/producers.h"
#include "raw_peer.h"
#include "scripted_origin.h"
#include "server_fixture.h"

namespace {

using proxytest::OriginScript;
using proxytest::ScriptedOrigin;
using servertest::RawClient;

// Raw client sockets talk to a proxy running in the server, which fetches from a ScriptedOrigin on
// its own port, so both sides of a fetch can be compared byte for byte. SetUp picks the ports and
// shortens the shared fetch timing; inside RunServer a test must call Start first, which restarts
// the session with those ports and the proxy switched on. Exchange and Fetch then return what the
// client received up to the close, while the origin's request count and the logs show what the
// proxy did behind it.
class ProxyFetchTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    proxy::InstallProducers();
    port_ = servertest::FreePort();
    // Nothing holds the first port yet, so a second call may return it again; the loop goes on
    // until the two servers have different ports.
    do proxyPort_ = servertest::FreePort(); while (proxyPort_ == port_);
    proxy::FetchTiming& timing = proxy::Timing();
    // Limits are counted in passes of 50 ms: 4 passes give a stalled header block 200 ms, 10 give
    // a silent origin 500 ms without a length, 20 give it 1 s with one, and a silent wait is
    // logged at the fifth pass.
    timing.passMs = 50;
    timing.headerRestPasses = 4;
    timing.idlePassesOpenEnded = 10;
    timing.idlePassesWithLength = 20;
    timing.idlePassesLogEvery = 5;
  }
  void TearDown() override {
    // Timing() hands out one shared object, so without this reset the next test would inherit
    // values that SetUp does not set, such as pipelineRestPasses.
    proxy::Timing() = proxy::FetchTiming();
    ServerTest::TearDown();
  }
  void Start(servertest::Session& session) {
    session.Restart([this](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port_;
      s.ProxyServer = 1;
      s.ServerPortProxy = proxyPort_;
      s.PassHttp = 1;
      s.HttpVersionProxy = 101;
      s.DocumentRoot = Path("www");
      s.ProxyLog = 1;
      s.LogPathProxy = Path("proxy.log");
    });
  }
  // What the client gets for `request` through the proxy, until the proxy closes (the close
  // must come before `silenceMs` without data).
  std::string Exchange(const std::string& request, int silenceMs = 5000) {
    RawClient client(proxyPort_);
    EXPECT_TRUE(client.Send(request));
    std::string answer;
    EXPECT_TRUE(client.ReadUntilClosed(&answer, silenceMs));
    return answer;
  }
  static std::string Url(const ScriptedOrigin& origin, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(origin.port()) + path;
  }
  // One GET of HTTP/1.1.
  std::string Fetch(const ScriptedOrigin& origin, const std::string& path = "/") {
    // No second request follows, so the proxy marks its answer as the last one; that is why the
    // expected texts gain a Connection: close the origin never sent.
    return Exchange("GET " + Url(origin, path) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  std::string ProxyLog() {
    std::ifstream in(Path("proxy.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::uint16_t port_ = 0, proxyPort_ = 0;
};

TEST_F(ProxyFetchTest, EachFramingReachesTheClientAsItMeans) {
  // The added lines copy the line ends of the origin's block, CRLF or a bare line feed. A block
  // stopped in the middle of a line first gets that line's end, then the Connection line and the
  // blank line. Without a status line there is no header to extend, so nothing is added.
  struct Case {
    const char* what;
    OriginScript script;
    std::string answer;
  } cases[] = {
      {"chunked in capitals is decoded and chunked again",
       {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}}},
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
      {"a header block cut by the close gets its blank line",
       {{{"HTTP/1.0 200 OK\r\nX-A: 1\r\n"}}},
       "HTTP/1.0 200 OK\r\nX-A: 1\r\nConnection: close\r\n\r\n"},
      {"a block of line feeds gets line feeds",
       {{{"HTTP/1.0 200 OK\nContent-Length: 2\n\nhi"}}},
       "HTTP/1.0 200 OK\nContent-Length: 2\nConnection: close\n\nhi"},
      {"a cut block of line feeds gets a line feed",
       {{{"HTTP/1.0 200 OK\nX-A: 1\n"}}},
       "HTTP/1.0 200 OK\nX-A: 1\nConnection: close\n\n"},
      {"an answer without a status line is all body, byte for byte",
       {{{"plain bytes\r\n"}, {"and more", 100}}},
       "plain bytes\r\nand more"},
      {"a header block that stops half-way is relayed once the origin stays silent",
       {{{"HTTP/1.1 200 OK\r\nX-A: 1"}}, true},
       "HTTP/1.1 200 OK\r\nX-A: 1\r\nConnection: close\r\n\r\n"},
      {"interim answers are passed over",
       {{{"HTTP/1.1 100 Continue\r\n\r\n"}, {"HTTP/1.1 204 No Content\r\n\r\n", 50}}},
       "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
  };
  RunServer([&](servertest::Session& session) {
    Start(session);
    for (Case& c : cases) {
      ScriptedOrigin origin(c.script);
      EXPECT_EQ(Fetch(origin), c.answer) << c.what;
    }
  });
}

TEST_F(ProxyFetchTest, APipelinedRequestFollowsOnlyAnAnswerWhoseEndTheClientCanTell) {
  struct Case {
    const char* what;
    std::string answer;
    bool followed;
  } cases[] = {
      {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", true},
      {"no body", "HTTP/1.1 204 No Content\r\n\r\n", true},
      {"ended by the close", "HTTP/1.1 200 OK\r\n\r\nhi", false},
      {"an origin of 1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", false},
      {"an origin that closes", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi", false},
  };
  RunServer([&](servertest::Session& session) {
    Start(session);
    for (Case& c : cases) {
      ScriptedOrigin origin({{{c.answer}}});
      const std::string get = "GET " + Url(origin) + " HTTP/1.1\r\nHost: x\r\n\r\n";
      const std::string all = Exchange(get + get);
      EXPECT_EQ(origin.Requests().size(), c.followed ? 2u : 1u) << c.what << ": " << all;
      const std::size_t close = all.find("Connection: close");
      // The connection's last answer, and only it, says so.
      EXPECT_NE(close, std::string::npos) << c.what << ": " << all;
      // The search starts at 1 to skip the first status line. With a second answer, the first
      // Connection: close must lie behind its start, which shows the first answer had none. With
      // one answer find gives npos, no position is greater, and the comparison is false as
      // expected.
      EXPECT_EQ(close > all.find("HTTP/1.", 1), c.followed) << c.what << ": " << all;
    }
    // A body cut short after a header that kept the connection: the close shows the cut, and
    // nothing follows it.
    ScriptedOrigin origin({{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhi"}}});
    const std::string get = "GET " + Url(origin) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // The one expected answer here without Connection: close: its header went out while the second
    // request was still due to follow.
    EXPECT_EQ(Exchange(get + get), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhi");
    EXPECT_EQ(origin.Requests().size(), 1u);
  });
}

TEST_F(ProxyFetchTest, AClientOf10GetsAChunkedBodyDecoded) {
  RunServer([&](servertest::Session& session) {
    Start(session);
    ScriptedOrigin origin({{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}}});
    // HTTP/1.0 has no chunked coding, so the body goes out bare and without Transfer-Encoding. Its
    // end can then only be shown by the close, which overrules the client's keep-alive.
    EXPECT_EQ(Exchange("GET " + Url(origin) + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello");
  });
}

TEST_F(ProxyFetchTest, LineEndsAfterARequestAreNoRequestToWaitFor) {
  proxy::Timing().pipelineRestPasses = 200;  // ten seconds for the rest of a cut request
  RunServer([&](servertest::Session& session) {
    Start(session);
    ScriptedOrigin origin({{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"}}});
    // The 2 s of allowed silence are well below the ten seconds above, so a proxy that took the
    // extra CRLF for the start of a request would fail here.
    EXPECT_EQ(Exchange("GET " + Url(origin) + " HTTP/1.1\r\nHost: x\r\n\r\n\r\n", 2000),
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  });
}

TEST_F(ProxyFetchTest, NumbersThatDoNotFitGetTheProxysPage) {
  RunServer([&](servertest::Session& session) {
    Start(session);
    ScriptedOrigin origin({{{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx"}}});
    const std::string answer = Fetch(origin);
    EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 500 ") << answer;
    EXPECT_NE(answer.find("Can't make connection with the requested server"), std::string::npos) << answer;
  });
}

TEST_F(ProxyFetchTest, TheResponseWaitLogsItsEnd) {
  RunServer([&](servertest::Session& session) {
    Start(session);
    {
      // Silent after its header block, without a length: the shorter limit.
      ScriptedOrigin origin({{{"HTTP/1.1 200 OK\r\n\r\nsome"}}, true});
      // The answer ends after about 500 ms of silence; the 5min in the log line is fixed text and
      // does not follow the shortened timing.
      EXPECT_EQ(Fetch(origin), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nsome");
      EXPECT_TRUE(session.AwaitErrorLog("Proxy: Server response timeout(5min). Connection abort.\r\n", 2000));
      EXPECT_TRUE(origin.AwaitProxyClosed(2000));
    }
    {
      ScriptedOrigin origin({{{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nsome"}}, true});
      Fetch(origin);
      EXPECT_TRUE(session.AwaitErrorLog("Proxy: Server response timeout(10min). Connection abort.\r\n", 2000));
    }
    EXPECT_NE(session.ErrorLog().find("select timeout(5th) and continue..."), std::string::npos)
        << session.ErrorLog();
  });
}

TEST_F(ProxyFetchTest, TheProxyLogCountsAChunkedBodyDecoded) {
  RunServer([&](servertest::Session& session) {
    Start(session);
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    ScriptedOrigin origin({{{head + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"}}});
    Fetch(origin, "/counted");
    // The log is read once and without waiting, so its line has to be written before the proxy
    // closes the client's connection.
    const std::string log = ProxyLog();
    // The origin's header is 47 bytes and the decoded body 5 + 6 = 11, so 58 is logged. Neither
    // the chunk framing nor the Connection line added for the client is counted.
    EXPECT_NE(log.find("/counted HTTP/1.1\" 200 " + std::to_string(head.size() + 11) + "\r\n"),
              std::string::npos)
        << log;
  });
}

TEST_F(ProxyFetchTest, AClientThatLeavesFreesItsSlotWhileTheOriginIsSilent) {
  // 300 passes of 50 ms are 15 s, so the limit for an answer without a length cannot end the wait
  // within the 2 s allowed below.
  proxy::Timing().idlePassesOpenEnded = 300;
  RunServer([&](servertest::Session& session) {
    Start(session);
    // Waiting for the header block, and in the middle of a body.
    for (const char* sent : {"", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome"}) {
      ScriptedOrigin origin({{{sent}}, true});
      {
        RawClient client(proxyPort_);
        ASSERT_TRUE(client.Send("GET " + Url(origin) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        // The client may leave only after its request has reached the origin; otherwise there
        // would be no fetch under way to abort. It leaves when the enclosing block ends.
        for (int waited = 0; waited < 2000 && origin.Requests().empty(); waited += 20)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client.Receive(std::string(sent).size(), 300);
      }
      EXPECT_EQ(origin.Requests().size(), 1u);
      EXPECT_TRUE(origin.AwaitProxyClosed(2000)) << "[" << sent << "] " << session.ErrorLog();
    }
    EXPECT_NE(session.ErrorLog().find("supposed to be client abort"), std::string::npos) << session.ErrorLog();
  });
}

TEST_F(ProxyFetchTest, AClientThatLeavesDuringTheConnectFreesItsSlot) {
  RunServer([&](servertest::Session& session) {
    Start(session);
    // Declared outside the client's block so that it outlives the client, and the connect is still
    // pending when the client goes.
    proxytest::FullListener silent;
    {
      RawClient client(proxyPort_);
      ASSERT_TRUE(client.Send("GET http://127.0.0.1:" + std::to_string(silent.port()) +
                              "/ HTTP/1.1\r\nHost: x\r\n\r\n"));
      EXPECT_EQ(client.Receive(1, 300), "") << "the connect is still waiting";
    }
    EXPECT_TRUE(session.AwaitErrorLog("supposed to be client abort", 2000)) << session.ErrorLog();
  });
}

}  // namespace
