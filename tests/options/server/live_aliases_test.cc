// Aliases replaced while the server answers: client threads keep fetching a file through an alias
// whose folder the Aliases page's store swaps back and forth (the main host's lists, or a running
// virtual host's settings), and every answer must be whole and from one of the two folders. bench/aliases_live_apply.sh runs it under ThreadSanitizer with
// more applies and wrk's load from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "options/server/alias_page.h"
#include "raw_peer.h"
#include "server_fixture.h"
#include "shell/vhost.h"

namespace servertest {
namespace {

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

class LiveAliasesTest : public ServerTest {};

TEST_F(LiveAliasesTest, RequestsDuringAppliesGetOneFolderOrTheOtherWhole) {
  const std::uint16_t port = static_cast<std::uint16_t>(FromEnvironment("VONDREL_STRESS_PORT", FreePort()));
  const int applies = FromEnvironment("VONDREL_STRESS_APPLIES", 100);
  for (const char* folder : {"www", "a", "b"}) std::filesystem::create_directories(Path(folder));
  std::ofstream(Path("a/f.txt")) << "from folder a";
  std::ofstream(Path("b/f.txt")) << "from folder b";
  const options::WorkingList cgi = {{{"/cgi-bin", Path("www")}, 1}};
  auto aliasTo = [&](const char* folder) {
    return options::WorkingList{{{"/docs", Path("docs")}, 1}, {{"/f", Path(folder)}, 1}};
  };
  std::atomic<int> answers{0}, wrong{0}, fromB{0};
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      // Room for wrk's keep-alive connections beside the test's own clients.
      s.MAX_THREAD = 32;
      s.DocumentRoot = Path("www");
      options_server::ReplaceAliasLists(s, aliasTo("a"), cgi);
    });
    ASSERT_TRUE(session.Running());
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i) {
      load.emplace_back([&] {
        while (!done) {
          RawClient client(port);
          if (!client.Connected()) continue;
          client.Send("GET /f/f.txt HTTP/1.0\r\n\r\n");
          std::string answer;
          client.ReadUntilClosed(&answer, 2000);
          ++answers;
          const bool whole = answer.starts_with("HTTP/1.1 200 ") &&
                             (answer.ends_with("\r\n\r\nfrom folder a") || answer.ends_with("\r\n\r\nfrom folder b"));
          if (!whole) ++wrong;
          if (answer.ends_with("from folder b")) ++fromB;
        }
      });
    }
    for (int i = 0; i < applies; ++i) {
      // Each apply after an answer more, so that requests fall between the swaps.
      const int seen = answers;
      for (int wait = 0; wait < 2000 && answers == seen; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      session.OnUi([&] { options_server::ReplaceAliasLists(session.Settings(), aliasTo(i % 2 ? "a" : "b"), cgi); });
    }
    done = true;
    for (std::thread& t : load) t.join();
    session.Stop();
  });
  // Both folders were served: the swaps reached the running server.
  EXPECT_GT(answers, 0);
  EXPECT_GT(fromB, 0);
  EXPECT_EQ(wrong, 0);
}

TEST_F(LiveAliasesTest, AVirtualHostsSettingsReplacedWhileItAnswersGiveOneFolderOrTheOther) {
  const std::uint16_t port = static_cast<std::uint16_t>(FromEnvironment("VONDREL_STRESS_PORT", FreePort()));
  const int applies = FromEnvironment("VONDREL_STRESS_APPLIES", 100);
  for (const char* folder : {"www", "a", "b"}) std::filesystem::create_directories(Path(folder));
  std::ofstream(Path("a/f.txt")) << "from folder a";
  std::ofstream(Path("b/f.txt")) << "from folder b";
  // What the page's working host holds at each apply: the alias's folder and the index names.
  auto working = [&](const char* folder) {
    shell::VHost host("live.test", "*.*.*.*", port, Path("www"), 1);
    host.SetIndex(std::string("index.html,") + folder + ".html");
    host.SetUserDir("/~", "public_html");
    host.SetAliases({" /f"}, {Path(folder)});
    host.SetCgiAliases({" /cgi-bin"}, {Path("www")});
    return host;
  };
  std::atomic<int> answers{0}, wrong{0}, fromB{0};
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      s.MAX_THREAD = 32;
      s.DocumentRoot = Path("www");
      s.UseVirtualHost = 1;
      s.VirtualHosts.clear();
      s.VirtualHosts.push_back(std::make_unique<shell::VHost>(working("a")));
      s.VirtualHostCount = 1;
    });
    ASSERT_TRUE(session.Running());
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i) {
      load.emplace_back([&] {
        while (!done) {
          RawClient client(port);
          if (!client.Connected()) continue;
          client.Send("GET /f/f.txt HTTP/1.0\r\nHost: live.test\r\n\r\n");
          std::string answer;
          client.ReadUntilClosed(&answer, 2000);
          ++answers;
          const bool whole = answer.starts_with("HTTP/1.1 200 ") &&
                             (answer.ends_with("\r\n\r\nfrom folder a") || answer.ends_with("\r\n\r\nfrom folder b"));
          if (!whole) ++wrong;
          if (answer.ends_with("from folder b")) ++fromB;
        }
      });
    }
    for (int i = 0; i < applies; ++i) {
      const int seen = answers;
      for (int wait = 0; wait < 2000 && answers == seen; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      session.OnUi([&] {
        shell::Settings& s = session.Settings();
        options_server::ReplaceHostSettings(s, *s.VirtualHosts[0], working(i % 2 ? "a" : "b"));
      });
    }
    done = true;
    for (std::thread& t : load) t.join();
    session.Stop();
  });
  EXPECT_GT(answers, 0);
  EXPECT_GT(fromB, 0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace servertest
