// Connections end to end with a test handler: pipelined requests in one segment and split over
// two, keep-alive and its end, the idle limit, an over-long request, Content-Length values that
// must not make a request repeat, urgent data, and every slot busy.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "plain_server.h"
#include "raw_peer.h"
#include "server/server_timing.h"
#include "server_fixture.h"

namespace servertest {
namespace {

class ConnectionTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    // Not the current folder, where the profile's logs are (which a start would warn about).
    root_ = Path("www");
    keepAlive_ = 5;
    server::SetRequestHandler(echo_.Handler());
  }
  static std::string Answer(const std::string& line) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(line.size()) + "\r\n\r\n" + line;
  }
  EchoHandler echo_;
};

TEST_F(ConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    {
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /1 HTTP/1.1\r\nHost: a\r\n\r\nHEAD /2 HTTP/1.1\r\n\r\nGET /3 HTTP/1.0\r\n\r\n"));
      std::string all;
      EXPECT_TRUE(client.ReadUntilClosed(&all, 3000)) << "the 1.0 request ends the connection";
      EXPECT_EQ(all, Answer("GET /1 HTTP/1.1") + Answer("HEAD /2 HTTP/1.1") + Answer("GET /3 HTTP/1.0"));
    }
    {
      // The second request arrives in two pieces: it is completed by reading on.
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /a HTTP/1.1\r\n\r\nGET /b HT"));
      EXPECT_EQ(client.Receive(Answer("GET /a HTTP/1.1").size(), 3000), Answer("GET /a HTTP/1.1"));
      ASSERT_TRUE(client.Send("TP/1.0\r\n\r\n"));
      std::string rest;
      EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000));
      EXPECT_EQ(rest, Answer("GET /b HTTP/1.0"));
    }
  });
}

TEST_F(ConnectionTest, KeptAliveConnectionServesTheNextRequestThenEndsWhenIdle) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    EXPECT_EQ(client.Receive(Answer("GET /1 HTTP/1.0").size(), 3000), Answer("GET /1 HTTP/1.0"));
    ASSERT_TRUE(client.Send("GET /2 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.Receive(Answer("GET /2 HTTP/1.1").size(), 3000), Answer("GET /2 HTTP/1.1"));
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000)) << "closed after KeepAliveTimeout ticks";
    EXPECT_EQ(rest, "");
    EXPECT_EQ(echo_.count, 2);
    EXPECT_EQ(session.ErrorLog().find("Warning"), std::string::npos) << session.ErrorLog();
  });
}

TEST_F(ConnectionTest, StopEndsAnIdleKeptAliveConnectionAtOnce) {
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) { s.KeepAliveTimeout = 1000000; }));
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /1 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.Receive(Answer("GET /1 HTTP/1.1").size(), 3000), Answer("GET /1 HTTP/1.1"));
    session.Stop();
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000));
    const std::string log = session.ErrorLog();
    EXPECT_NE(log.find("conn[0]->bPersistent set false\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("VONDREL 1.42m Closed.\r\n"), std::string::npos);
    session.OnUi([&] {
      const shell::Settings& s = session.Settings();
      ASSERT_EQ(s.StatusLineCount, 4);
      EXPECT_STREQ(s.StatusLines[0], "Server CLOSED");
      EXPECT_STREQ(s.StatusLines[3], "");
    });
  });
}

TEST_F(ConnectionTest, SilentClientIsDroppedAfterTheIdleLimit) {
  server::Timing().idleSelectLimit = 91;
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_);
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 5000));
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(session.AwaitErrorLog("Warning: select() timeout when Recv() in thread 0(ID=", 2000))
        << session.ErrorLog();
    EXPECT_EQ(echo_.count, 0);
  });
}

TEST_F(ConnectionTest, OverLongRequestIsClosedWithoutAnAnswer) {
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) { s.InBufSize = 1000; }));
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /" + std::string(991, 'x')));
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000));
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(session.AwaitErrorLog("Warning: Request too long for Thread 0 (ID = ", 2000));
    EXPECT_EQ(echo_.count, 0);
  });
}

TEST_F(ConnectionTest, BadContentLengthNeverServesARequestTwice) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const char* length : {"-34", "99999999999999999999999", "12abc", "0x10"}) {
      SCOPED_TRACE(length);
      const int before = echo_.count;
      RawClient client(port_);
      const std::string request = std::string("GET / HTTP/1.0\r\nContent-Length: ") + length + "\r\n\r\n";
      ASSERT_TRUE(client.Send(request + request));
      std::string all;
      EXPECT_TRUE(client.ReadUntilClosed(&all, 3000));
      EXPECT_EQ(echo_.count - before, 1);
    }
  });
}

TEST_F(ConnectionTest, UrgentDataAloneEndsTheConnection) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_);
    ASSERT_TRUE(client.SendUrgent('!'));
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000));
    EXPECT_TRUE(session.AwaitErrorLog("Warning: select() receives OOB or other error\r\n", 2000));
  });
}

TEST_F(ConnectionTest, WithEverySlotBusyTheAcceptLoopWaitsThenRebuildsTheApplication) {
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.MAX_THREAD = 2;
      s.KeepAliveTimeout = 1000000;
    }));
    RawClient first(port_), second(port_);
    ASSERT_TRUE(first.Send("GET /1 HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(second.Send("GET /2 HTTP/1.1\r\n\r\n"));
    first.Receive(Answer("GET /1 HTTP/1.1").size(), 3000);
    second.Receive(Answer("GET /2 HTTP/1.1").size(), 3000);
    RawClient third(port_);
    ASSERT_TRUE(third.Send("GET /3 HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(session.AwaitErrorLog("Warning: no more client socket available, waiting...\r\n", 3000));
    // Kept-alive connections hold their slots for KeepAliveTimeout ticks; without a free slot the
    // loop writes a waiting line every 60 looks and after 301 looks asks for a new application
    // (the fixture's pause between two looks is 2 ms, set before the server's threads run).
    EXPECT_TRUE(session.AwaitErrorLog("Warning: no more client socket available, restarting server...\r\n", 5000))
        << session.ErrorLog();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (session.Passes() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(session.Passes(), 2);
    const std::string log = session.ErrorLog();
    std::size_t waiting = 0;
    for (std::size_t at = 0; (at = log.find("waiting...", at)) != std::string::npos; ++at) ++waiting;
    EXPECT_EQ(waiting, 6u);
    EXPECT_EQ(echo_.count, 2);
  });
}

}  // namespace
}  // namespace servertest
