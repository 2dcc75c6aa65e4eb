// The File Types, Log, Content Negotiation and Cache pages applied on a running server, seen by
// curl and by client threads:
// - a new MIME type shows in curl -I at once, with no restart; a new access log path receives the
//   next request's line; a new language picks its variant for curl's Accept-Language after the
//   page's restart;
// - the File Types, Log and Cache (size limit only) stores applied over and over while client
//   threads fetch and their daily check rotates the logs: every answer is whole, with one of the
//   two types. bench/pages_live_apply.sh runs
//   it under ThreadSanitizer with more applies and wrk's load from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "options/server/cache_page.h"
#include "options/server/log_page.h"
#include "options/server/mime_page.h"
#include "options/server/negotiation_page.h"
#include "platform/owl/headless/ui_driver.h"
#include "raw_peer.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "sandbox.h"
#include "platform/win32/critical_section.h"
#include "server/http_window.h"
#include "server/server_locks.h"
#include "server_fixture.h"
#include "shell/settings.h"

namespace servertest {
namespace {

using namespace options_server;
using owl::headless::Click;
using owl::headless::Type;

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// What curl prints for these arguments (its standard output).
std::string Curl(const std::string& arguments) {
  std::string out;
  if (FILE* pipe = popen(("curl -s --max-time 10 " + arguments).c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

class LivePagesTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
  }
  // Shows the page `make` builds in a sheet on the UI thread, runs `script` on it, presses the
  // sheet's OK and answers the question with OK.
  template <class Page>
  void Apply(Session& session, int resource, const std::function<void(Page&)>& script) {
    session.OnUi([&] {
      auto* sheet = new TPropertySheet(session.Window().Frame, "Options");
      auto* page = new Page(sheet, resource);
      backend_.ScriptModal([&](TWindow&) {
        script(*page);
        backend_.AnswerBox(IDOK);
        sheet->UserPressButton(PSBTN_OK);
      });
      sheet->Execute();
      delete sheet;
    });
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(LivePagesTest, CurlSeesANewTypeANewLogAndANewLanguage) {
  REQUIRE_TOOL("curl");
  const int port = FreePort();
  std::filesystem::create_directories(Path("www"));
  Write(Path("www/f.vdx1"), "vdx1 bytes");
  Write(Path("www/page.html.ja"), "konnichiwa");
  Write(Path("www/page.html.fr"), "bonjour");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      s.DocumentRoot = Path("www");
      s.NegotiationUse = 1;
      s.Log = 1;
    });
    ASSERT_TRUE(session.Running());
    const int passes = session.Passes();
    EXPECT_EQ(Curl("-I " + base + "/f.vdx1").find("application/x-vdx1"), std::string::npos);

    // File Types: a new entry; the same running server sends it.
    Apply<httpOptMime>(session, kMimePage + 1, [&](httpOptMime& page) {
      backend_.ScriptModal([](TWindow& dialog) {
        Type(dialog, kMimeEntryExtensions, "vdx1");
        Type(dialog, kMimeEntryType, "application/x-vdx1");
        Click(dialog, IDOK);
      });
      Click(page, kMimeAdd);
    });
    EXPECT_NE(Curl("-I " + base + "/f.vdx1").find("Content-Type: application/x-vdx1"), std::string::npos);

    // Log: a new access log path; the next request's line lands in it.
    const std::string fresh = Path("fresh-access.log");
    Apply<httpOptlog>(session, kLogPage + 1, [&](httpOptlog& page) { Type(page, kLogCommon, fresh); });
    EXPECT_EQ(Curl(base + "/f.vdx1?after-the-change"), "vdx1 bytes");
    std::string logged;
    for (int wait = 0; wait < 100 && logged.find("after-the-change") == std::string::npos; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      logged = testsupport::ReadFile(fresh);
    }
    EXPECT_NE(logged.find("GET /f.vdx1?after-the-change"), std::string::npos) << logged;
    EXPECT_EQ(session.Passes(), passes);
    EXPECT_TRUE(session.Running());

    // Content Negotiation: "fr" is no language yet, so only the Japanese variant is acceptable;
    // once added (the page restarts the server), curl's Accept-Language picks the French one.
    const std::string accept = "-H 'Accept-Language: fr, ja;q=0.5' ";
    EXPECT_EQ(Curl(accept + base + "/page.html"), "konnichiwa");
    Apply<httpNegotiation>(session, kNegotiationPage + 1, [&](httpNegotiation& page) {
      backend_.ScriptModal([](TWindow& dialog) {
        Type(dialog, kTokenText, "fr");
        Type(dialog, kTokenExtensions, "fr");
        Click(dialog, IDOK);
      });
      Click(page, kLanguageAdd);
    });
    EXPECT_TRUE(session.Running());
    const std::string answer = Curl("-i " + accept + base + "/page.html");
    EXPECT_TRUE(answer.ends_with("\r\n\r\nbonjour")) << answer;
    EXPECT_NE(answer.find("Content-Language: fr"), std::string::npos) << answer;
    // The Log page after the restart.
    Apply<httpOptlog>(session, kLogPage + 1, [&](httpOptlog& page) { Type(page, kLogCommon, Path("third.log")); });
    EXPECT_EQ(Curl(base + "/f.vdx1?third"), "vdx1 bytes");
    session.Stop();
  });
  EXPECT_EQ(backend_.Boxes().size() >= 3, true);
}

TEST_F(LivePagesTest, RequestsDuringAppliesGetWholeAnswersOfOneTypeOrTheOther) {
  const std::uint16_t port = static_cast<std::uint16_t>(FromEnvironment("VONDREL_STRESS_PORT", FreePort()));
  const int applies = FromEnvironment("VONDREL_STRESS_APPLIES", 60);
  std::filesystem::create_directories(Path("www"));
  Write(Path("www/f.gif"), "gif body");
  const std::array<std::string, shell::kMimeDefTypeRows> fixed = {"text/html", "text/plain", "text/html", "image/gif",
                                                                   "image/jpeg", "text/plain", "application/octet-stream"};
  std::array<std::string, shell::kMimeDefTypeRows> other = fixed;
  other[3] = "image/x-other";
  const options::WorkingList list = {{{"webp", "image/webp"}, 0}};
  std::atomic<int> answers{0}, wrong{0}, other_seen{0};
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      s.MAX_THREAD = 32;
      s.DocumentRoot = Path("www");
      s.Log = 1;
      s.LogReferer = 1;
      s.LogClear = 113;
    });
    ASSERT_TRUE(session.Running());
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i) {
      load.emplace_back([&] {
        while (!done) {
          RawClient client(port);
          if (!client.Connected()) continue;
          client.Send("GET /f.gif HTTP/1.0\r\nReferer: http://x/\r\n\r\n");
          std::string answer;
          client.ReadUntilClosed(&answer, 2000);
          ++answers;
          const bool whole = answer.starts_with("HTTP/1.1 200 ") && answer.ends_with("\r\n\r\ngif body") &&
                             (answer.find("Content-Type: image/gif\r\n") != std::string::npos ||
                              answer.find("Content-Type: image/x-other\r\n") != std::string::npos);
          if (!whole) ++wrong;
          if (answer.find("image/x-other") != std::string::npos) ++other_seen;
        }
      });
    }
    const std::array<std::string, 2> logs = {Path("a.log"), Path("b.log")};
    for (int i = 0; i < applies; ++i) {
      const int seen = answers;
      for (int wait = 0; wait < 2000 && answers == seen; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      session.OnUi([&] {
        shell::Settings& s = session.Settings();
        // The File Types page's store, the Log page's path and switch swap, the Cache page's
        // size-limit-only store: each as the pages make it.
        ReplaceMimeLists(s, i % 2 ? fixed : other, "text/plain", list);
        LogPathTexts texts = CurrentLogPaths(s);
        texts.paths[0] = logs[i % 2];
        texts.paths[2] = logs[(i + 1) % 2];
        ReplaceLogPaths(s, texts);
        s.LogUa = i % 2;
        s.LogFormat = i % 2;
        if (i % 10 == 0) {
          // The next request's daily check rotates the logs while their paths keep changing.
          win32::CriticalSectionLock lock(&server::LogDateLock);
          s.LogDate.wYear = 0;
        }
        StoreCacheNumbers(s, {static_cast<DWORD>(i % 3), static_cast<DWORD>(5 + i % 2), static_cast<DWORD>(60 * i),
                              0.2 + 0.01 * (i % 5), static_cast<DWORD>(1024 * i), static_cast<DWORD>(4096 * i)});
      });
    }
    done = true;
    for (std::thread& t : load) t.join();
    session.Stop();
  });
  EXPECT_GT(answers, 0);
  EXPECT_GT(other_seen, 0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace servertest
