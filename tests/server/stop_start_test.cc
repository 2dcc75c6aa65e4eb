// Stops and starts while test threads keep a bounded load on the server: every cycle must end
// with no listening socket left, no thread inside the server, and in the end no descriptor more
// than before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "raw_peer.h"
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

}  // namespace
}  // namespace servertest
