// Stops and starts while test threads keep a bounded load on the server: every cycle must end
// with no listening socket left, no thread inside the server, and in the end no descriptor more
// than before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/owl/backend.h"
#include "platform/owl/window.h"
#include "raw_peer.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/server_runtime.h"
#include "server/server_timing.h"
#include "server_fixture.h"

namespace servertest {
namespace {

class StopStartTest : public ServerTest {};

// bench/stop_start_stress.sh runs more cycles on a port it loads from outside as well.
int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

TEST_F(StopStartTest, CyclesUnderLoadLeaveNothingBehind) {
  const std::uint16_t port = static_cast<std::uint16_t>(FromEnvironment("VONDREL_STRESS_PORT", FreePort()));
  const int cycles = FromEnvironment("VONDREL_STRESS_CYCLES", 50);
  EchoHandler echo;
  server::SetRequestHandler(echo.Handler());
  const int descriptorsBefore = OpenDescriptorCount();
  RunServer([&](Session& session) {
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i) {
      load.emplace_back([&, i] {
        while (!done) {
          RawClient client(port);
          if (!client.Connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
          }
          const std::string request = i % 2 ? "GET /k HTTP/1.1\r\n\r\nGET /l HTTP/1.1\r\n\r\n" : "GET /c HTTP/1.0\r\n\r\n";
          client.Send(request);
          client.Receive(64, 200);
        }
      });
    }
    for (int cycle = 0; cycle < cycles; ++cycle) {
      session.Restart([&](shell::Settings& s) {
        s.HTTPServer = 1;
        s.ServerPort = port;
        s.KeepAliveTimeout = 3;
        s.MAX_THREAD = 8;
      });
      ASSERT_TRUE(session.Running()) << cycle;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      session.Stop();
      EXPECT_FALSE(session.Running());
      EXPECT_EQ(server::Runtime().threads.Live(), 0) << cycle;
      EXPECT_TRUE(ListeningSocketsOfThisProcess().empty()) << cycle;
    }
    done = true;
    for (std::thread& t : load) t.join();
  });
  EXPECT_GT(echo.count, 0);
  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

// Holds the UI thread for a moment when the server window's frame first shows `text`, so that
// what the stop does before that status and what it does after are apart in time.
class PausingBackend : public owl::headless::HeadlessBackend {
 public:
  explicit PausingBackend(std::string text)
      : HeadlessBackend(Options{false, false}), text_(std::move(text)) {}
  void Update(TWindow& window, owl::Change change, int index) override {
    HeadlessBackend::Update(window, change, index);
    if (change == owl::Change::Text && armed_ && window.GetWindowText() == text_) {
      armed_ = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  void Arm() { armed_ = true; }

 private:
  const std::string text_;
  std::atomic<bool> armed_{false};
};

// A kept-alive client that reconnects at once when the stop closes its connection is accepted
// again while the listening sockets are still open: the stop must end that connection as well,
// or its thread goes on serving and outlives the stop's wait.
TEST_F(StopStartTest, AClientThatReconnectsDuringTheStopIsClosedToo) {
  PausingBackend pausing("WaitForSingleObject -- hWaitLoop");
  owl::SetBackend(&pausing);
  const std::uint16_t port = FreePort();
  EchoHandler echo;
  server::SetRequestHandler(echo.Handler());
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      s.KeepAliveTimeout = 100000;  // ticks: far beyond the stop's wait
      s.MAX_THREAD = 4;
    });
    ASSERT_TRUE(session.Running());
    std::atomic<bool> done{false};
    std::atomic<int> connections{0};
    std::thread client([&] {
      while (!done) {
        RawClient peer(port);
        if (!peer.Connected()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        peer.Send("GET /k HTTP/1.1\r\n\r\n");
        if (!peer.Receive(54, 2000).ends_with("GET /k HTTP/1.1")) continue;
        ++connections;
        while (!done && !peer.ReadUntilClosed(nullptr, 20)) {
        }
      }
    });
    for (int wait = 0; wait < 2000 && connections == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(connections, 1);
    pausing.Arm();
    session.Stop();
    EXPECT_FALSE(session.Running());
    // The client came back during the stop, and was closed by it all the same.
    EXPECT_EQ(connections, 2);
    EXPECT_EQ(server::Runtime().threads.Live(), 0);
    done = true;
    client.join();
  });
  owl::SetBackend(&backend_);
}

// A connection thread still serving when the stop's wait ends (its answer takes longer) works
// through the server window and its settings: the window must not go before the thread has
// left.
TEST_F(StopStartTest, AThreadThatOutlivesTheStopsWaitKeepsItsWindow) {
  server::Timing().stopWaitMs = 200;
  const std::uint16_t port = FreePort();
  std::atomic<bool> serving{false};
  std::atomic<int> served{0};
  std::atomic<bool> answered{false};
  server::SetRequestHandler([&](server::httpWindow& window, int slot, int) {
    serving = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // What a request handler reads of its connection, its window and their settings.
    server::ClientConnection& c = *window.conn[slot];
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    window.SendAll(c.link.Socket, answer.data(), static_cast<int>(answer.size()), 0);
    if (window.settings().KeepAliveTimeout >= 0) ++served;
    answered = true;
    return 1;
  });
  std::unique_ptr<RawClient> peer;
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
    });
    ASSERT_TRUE(session.Running());
    peer = std::make_unique<RawClient>(port);
    ASSERT_TRUE(peer->Connected());
    peer->Send("GET /slow HTTP/1.0\r\n\r\n");
    for (int wait = 0; wait < 2000 && !serving; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(serving);
    session.Stop();
    EXPECT_FALSE(session.Running());
  });
  // The program has ended and its window is gone: the thread had finished before. (Were it still
  // serving, the wait lets it reach the window that is gone, which the sanitizers report.)
  EXPECT_EQ(served, 1);
  for (int wait = 0; wait < 2000 && !answered; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server::Runtime().threads.Live(), 0);
}

}  // namespace
}  // namespace servertest
