// Aliases replaced while the server answers: client threads keep fetching a file through an alias
// whose folder the Aliases page's store swaps back and forth (the main host's lists, or a running
// virtual host's settings), and every answer must be whole and from one of the two folders.
// bench/aliases_live_apply.sh runs it under ThreadSanitizer with more applies and wrk's load from
// outside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

class LiveAliasesTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    for (const char* folder : {"www", "a", "b"}) std::filesystem::create_directories(Path(folder));
    std::ofstream(Path("a/f.txt")) << "from folder a";
    std::ofstream(Path("b/f.txt")) << "from folder b";
  }

  // The server with `prepare`'s settings (the alias /f in folder a); four clients send `request`
  // while `apply` (on the UI thread) points the alias at folder b, then a, ... `applies` times.
  void RunLoad(const std::string& request, const std::function<void(shell::Settings&)>& prepare,
               const std::function<void(shell::Settings&, const char* folder)>& apply) {
    const int applies = FromEnvironment("VONDREL_STRESS_APPLIES", 100);
    std::atomic<int> answers{0}, wrong{0}, fromB{0};
    RunServer([&](Session& session) {
      session.Restart([&](shell::Settings& s) {
        s.HTTPServer = 1;
        s.ServerPort = port_;
        // Room for wrk's keep-alive connections beside the test's own clients.
        s.MAX_THREAD = 32;
        s.DocumentRoot = Path("www");
        prepare(s);
      });
      ASSERT_TRUE(session.Running());
      std::atomic<bool> done{false};
      std::vector<std::thread> load;
      for (int i = 0; i < 4; ++i) {
        load.emplace_back([&] {
          while (!done) {
            RawClient client(port_);
            if (!client.Connected()) continue;
            client.Send(request);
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
        session.OnUi([&] { apply(session.Settings(), i % 2 ? "a" : "b"); });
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

  const std::uint16_t port_ = static_cast<std::uint16_t>(FromEnvironment("VONDREL_STRESS_PORT", FreePort()));
};

TEST_F(LiveAliasesTest, RequestsDuringAppliesGetOneFolderOrTheOtherWhole) {
  const options::WorkingList cgi = {{{"/cgi-bin", Path("www")}, 1}};
  auto aliasTo = [&](const char* folder) {
    return options::WorkingList{{{"/docs", Path("docs")}, 1}, {{"/f", Path(folder)}, 1}};
  };
  RunLoad(
      "GET /f/f.txt HTTP/1.0\r\n\r\n", [&](shell::Settings& s) { options_server::ReplaceAliasLists(s, aliasTo("a"), cgi); },
      [&](shell::Settings& s, const char* folder) { options_server::ReplaceAliasLists(s, aliasTo(folder), cgi); });
}

TEST_F(LiveAliasesTest, AVirtualHostsSettingsReplacedWhileItAnswersGiveOneFolderOrTheOther) {
  // What the page's working host holds at each apply: the alias's folder and the index names.
  auto working = [&](const char* folder) {
    shell::VHost host("live.test", "*.*.*.*", port_, Path("www"), 1);
    host.SetIndex(std::string("index.html,") + folder + ".html");
    host.SetUserDir("/~", "public_html");
    host.SetAliases({" /f"}, {Path(folder)});
    host.SetCgiAliases({" /cgi-bin"}, {Path("www")});
    return host;
  };
  RunLoad(
      "GET /f/f.txt HTTP/1.0\r\nHost: live.test\r\n\r\n",
      [&](shell::Settings& s) {
        s.UseVirtualHost = 1;
        s.VirtualHosts.clear();
        s.VirtualHosts.push_back(std::make_unique<shell::VHost>(working("a")));
        s.VirtualHostCount = 1;
      },
      [&](shell::Settings& s, const char* folder) {
        options_server::ReplaceHostSettings(s, *s.VirtualHosts[0], working(folder));
      });
}

}  // namespace
}  // namespace servertest
