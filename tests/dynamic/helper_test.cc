// CGI programs started through the helper program (UseHelper on), through the running server:
// the program's parent is tevrin, its variables arrive, the server's stop ends the helper, a
// helper killed with SIGKILL makes a start fail at once with 500 while other requests go on, and
// the next start of the server brings a new helper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "http_answer.h"
#include "page_fixture.h"
#include "platform/win32/helper_channel.h"
#include "raw_peer.h"
#include "sandbox.h"

namespace servertest {
namespace {

// The id of the running tevrin whose mailslot is in `folder`, found by its parent link.
int HelperPid() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string comm = testsupport::ReadFile("/proc/" + name + "/comm");
    const std::string stat = testsupport::ReadFile("/proc/" + name + "/stat");
    if (comm != "tevrin\n" || stat.empty()) continue;
    // Only a helper of this process.
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0 &&
        std::atoi(stat.c_str() + close + 4) == static_cast<int>(getpid()))
      return std::stoi(name);
  }
  return 0;
}

// The program's body: after the head that ends with the program's header block.
std::string ProgramBody(const std::string& answer) {
  const std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

class HelperTest : public DynamicPageTest {
 protected:
  void SetUp() override {
    DynamicPageTest::SetUp();
    std::filesystem::create_directories(root_ + "/cgi-bin");
    const std::string path = root_ + "/cgi-bin/who.sh";
    testsupport::WriteFile(path,
                           "#!/bin/sh\nprintf 'Content-Type: text/plain\\n\\n%s|%s|%s' "
                           "\"$(cat /proc/$PPID/comm)\" \"$QUERY_STRING\" \"$HTTP_X_TEST\"\n");
    chmod(path.c_str(), 0755);
    File("plain.txt", "plain");
  }

  std::function<void(shell::Settings&)> Helper() {
    return Plain([this](shell::Settings& s) {
      s.CgiOn = 1;
      s.UseHelper = 1;
      s.WaitCGIFin = 1;
      CgiFolder(s, ".sh", 3);
    });
  }

  std::string Get(const std::string& url, const std::string& headers = "") {
    return ExchangeWith(port_, "GET " + url + " HTTP/1.0\r\n" + headers + "\r\n", 15000);
  }
};

TEST_F(HelperTest, ProgramsRunAsTheHelpersChildrenAndAKilledHelperGives500) {
  RunServer([&](Session& session) {
    session.Restart(Helper());
    const int helper = HelperPid();
    ASSERT_GT(helper, 0) << "the start brought the helper";
    const std::string first = Get("/cgi-bin/who.sh?q", "X-Test: t\r\n");
    EXPECT_EQ(ProgramBody(first), "tevrin|q|t") << first << session.ErrorLog();

    kill(helper, SIGKILL);
    EXPECT_TRUE(Eventually([&] { return HelperPid() == 0; }));
    EXPECT_EQ(StatusLine(Get("/cgi-bin/who.sh")).substr(9, 3), "500");
    EXPECT_EQ(BodyOf(Get("/plain.txt")), "plain") << "other requests go on";

    session.Restart(Helper());
    EXPECT_GT(HelperPid(), 0) << "the next start brings a new helper";
    EXPECT_EQ(ProgramBody(Get("/cgi-bin/who.sh?again")), "tevrin|again|");
    session.Stop();
    EXPECT_TRUE(Eventually([&] { return HelperPid() == 0; })) << "the stop ends the helper";
  });
}

}  // namespace
}  // namespace servertest
