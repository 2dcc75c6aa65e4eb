// Connections end to end with a test handler: pipelined requests in one segment and split over
// two, keep-alive and its end, the idle limit, an over-long request, Content-Length values that
// must not make a request repeat, urgent data, and every slot busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "raw_peer.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/server_timing.h"
#include "server_fixture.h"

namespace servertest {
namespace {

class ConnectionTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    server::SetRequestHandler(echo_.Handler());
  }
  std::function<void(shell::Settings&)> Plain(std::function<void(shell::Settings&)> more = nullptr) {
    return [this, more](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port_;
      s.KeepAliveTimeout = 5;
      // Not the current folder, where the profile's logs are (which a start would warn about).
      s.DocumentRoot = Path("www");
      if (more) more(s);
    };
  }
  static std::string Answer(const std::string& line) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(line.size()) + "\r\n\r\n" + line;
  }
  std::uint16_t port_ = 0;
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

TEST_F(ConnectionTest, ASlotFreedWhileTheAcceptLoopWaitsIsTakenBeforeThePauseEnds) {
  // A pause far longer than the test may take: only the release can end it.
  server::Timing().noSlotPauseMs = 60000;
  // The n-th request holds its slot serving (no connection only waits, which a new one could
  // take) until `released` reaches n; then its connection closes and frees the slot.
  std::atomic<int> started{0};
  std::atomic<int> released{0};
  const server::RequestHandler echo = echo_.Handler();
  server::SetRequestHandler([&](server::httpWindow& window, int slot, int offset) {
    const int n = ++started;
    const int result = echo(window, slot, offset);
    while (released < n && window.conn[slot]->link.Socket != INVALID_SOCKET) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    window.conn[slot]->link.bPersistent = 0;
    return result;
  });
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.MAX_THREAD = 1;
      s.KeepAliveTimeout = 1000000;
    }));
    auto first = std::make_unique<RawClient>(port_);
    ASSERT_TRUE(first->Send("GET /1 HTTP/1.1\r\n\r\n"));
    first->Receive(Answer("GET /1 HTTP/1.1").size(), 3000);
    auto second = std::make_unique<RawClient>(port_);
    ASSERT_TRUE(second->Send("GET /2 HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(session.AwaitErrorLog("Warning: no more client socket available, waiting...\r\n", 3000));
    released = 1;
    EXPECT_EQ(second->Receive(Answer("GET /2 HTTP/1.1").size(), 10000), Answer("GET /2 HTTP/1.1"));
    // The next wait follows at once: it writes no line of its own within the pause.
    RawClient third(port_);
    ASSERT_TRUE(third.Send("GET /3 HTTP/1.1\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = 2;
    EXPECT_EQ(third.Receive(Answer("GET /3 HTTP/1.1").size(), 10000), Answer("GET /3 HTTP/1.1"));
    const std::string log = session.ErrorLog();
    EXPECT_EQ(log.find("waiting..."), log.rfind("waiting...")) << "one line within one pause";
    released = 3;
  });
}

TEST_F(ConnectionTest, WithEverySlotBusyTheAcceptLoopWaitsThenRebuildsTheApplication) {
  // Each request holds its slot serving until the stop closes its socket: no slot is one that
  // only waits, which a new connection could take.
  std::atomic<bool> released{false};
  const server::RequestHandler echo = echo_.Handler();
  server::SetRequestHandler([&](server::httpWindow& window, int slot, int offset) {
    const int result = echo(window, slot, offset);
    while (!released && window.conn[slot]->link.Socket != INVALID_SOCKET) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return result;
  });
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
    // Without a free slot the loop writes a waiting line every 60 looks and after 301 looks asks
    // for a new application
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
    released = true;
  });
}

// A client that sends its header block a byte now and then is dropped once the header time is
// up, though it never stays silent for the idle limit.
TEST_F(ConnectionTest, AHeaderDrippedSlowlyIsDroppedAfterTheHeaderTime) {
  server::Timing().headerTotalMs = 1000;
  RunServer([&](Session& session) {
    session.Restart(Plain());
    RawClient client(port_);
    const auto start = std::chrono::steady_clock::now();
    for (char c : std::string("GET / HTTP/1.1\r\nX-Slow: abcdefghij")) {
      if (!client.Send(std::string(1, c))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) break;
    }
    std::string rest;
    EXPECT_TRUE(client.ReadUntilClosed(&rest, 3000));
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(session.AwaitErrorLog("Warning: request header not complete in 1 seconds in thread 0(ID=", 2000))
        << session.ErrorLog();
    EXPECT_EQ(echo_.count, 0);
  });
}

// With every slot taken by clients that only wait, a new client gets the slot of the one that
// waited longest: first of those still sending their header, then of those idle in keep-alive.
TEST_F(ConnectionTest, WithEverySlotTakenByWaitingClientsANewOneTakesTheLongestWaitersSlot) {
  server::Timing().takeoverHeaderMs = 200;
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.MAX_THREAD = 2;
      s.KeepAliveTimeout = 1000000;
    }));
    {
      RawClient oldest(port_);
      ASSERT_TRUE(oldest.Send("GET /slow HTTP/1.1\r\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      RawClient kept(port_);
      ASSERT_TRUE(kept.Send("GET /kept HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(kept.Receive(Answer("GET /kept HTTP/1.1").size(), 3000), Answer("GET /kept HTTP/1.1"));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      RawClient fresh(port_);
      ASSERT_TRUE(fresh.Send("GET /fresh HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(fresh.Receive(Answer("GET /fresh HTTP/1.1").size(), 3000), Answer("GET /fresh HTTP/1.1"));
      std::string rest;
      EXPECT_TRUE(oldest.ReadUntilClosed(&rest, 3000)) << "the late header's slot went first";
      EXPECT_TRUE(session.AwaitErrorLog(
          "Warning: no more client socket available, letting 127.0.0.1 go (its request header is late)\r\n", 2000))
          << session.ErrorLog();
      // Now both slots are idle in keep-alive: the one idle longest makes room.
      RawClient next(port_);
      ASSERT_TRUE(next.Send("GET /next HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(next.Receive(Answer("GET /next HTTP/1.1").size(), 3000), Answer("GET /next HTTP/1.1"));
      EXPECT_TRUE(kept.ReadUntilClosed(&rest, 3000));
      EXPECT_TRUE(session.AwaitErrorLog(
          "Warning: no more client socket available, letting 127.0.0.1 go (idle in keep-alive)\r\n", 2000));
      ASSERT_TRUE(fresh.Send("GET /again HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(fresh.Receive(Answer("GET /again HTTP/1.1").size(), 3000), Answer("GET /again HTTP/1.1"));
    }
    EXPECT_EQ(session.ErrorLog().find("waiting..."), std::string::npos) << session.ErrorLog();
  });
}

}  // namespace
}  // namespace servertest
