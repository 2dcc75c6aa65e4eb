// The Log page on a running program (headless): what setup shows; the three Apply paths with
// their questions (paths, switches, the rotation choice alone); "rotate now" moving a log whose
// first entry is from an earlier day to its dated name at once and setting the log date, and a
// path change never rotating; the registry after Apply; and the calls into a recording proxy
// library in their order, none with the proxy's features off, none past a missing export.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "options/server/log_page.h"
#include "page_fixture.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/headless/ui_driver.h"
#include "platform/win32/dynamic_library.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "sandbox.h"
#include "server/http_window.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Choose;
using owl::headless::Click;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

using RecordedCallsFn = int (*)(char*, int);

class LogPageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    logs_ = Path("logs");
    Put(P("Log"), "LogClear", Dword(111));
    Put(P("Log"), "", Sz("On"));
    Put(P("ErrorLog"), "", Sz("On"));
  }

  // Runs `script` on the shown page with `library` (a recording proxy library, or none) as the
  // loaded proxy library, then presses OK.
  void OnPage(const std::function<void(httpOptlog&, shell::Settings&)>& script, const char* library = nullptr) {
    EXPECT_EQ(RunPass([&](shell::httpApp& app) {
                auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
                auto* page = new httpOptlog(sheet, kLogPage + 1);
                server::httpWindow& window = page->Window();
                HMODULE module = nullptr;
                if (library != nullptr) {
                  module = LoadLibrary((testsupport::BinaryDir() + "/lib" + library + ".so").c_str());
                  EXPECT_NE(module, nullptr);
                  window.hProxyDll = module;
                  calls_ = win32::GetProcAddressAs<RecordedCallsFn>(module, "RecordedCalls");
                }
                backend_.ScriptModal([&](TWindow&) {
                  script(*page, page->settings());
                  sheet->UserPressButton(PSBTN_OK);
                });
                sheet->Execute();
                delete sheet;
                // The sheet's own Apply has sent its calls too.
                if (module != nullptr) {
                  recorded_ = Calls();
                  window.hProxyDll = nullptr;
                  FreeLibrary(module);
                }
              }),
              0);
  }
  std::string Calls() const {
    char buffer[4096];
    calls_(buffer, sizeof buffer);
    return buffer;
  }
  // A common-log line of `daysAgo` days before now.
  static std::string LineOf(int daysAgo, SYSTEMTIME* date) {
    std::time_t t = std::time(nullptr) - daysAgo * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    char text[96];
    std::strftime(text, sizeof text, "127.0.0.1 - - [%d/%b/%Y:10:25:04 +0000] \"GET / HTTP/1.0\" 200 5\n", &local);
    *date = SYSTEMTIME{};
    date->wYear = static_cast<WORD>(local.tm_year + 1900);
    date->wMonth = static_cast<WORD>(local.tm_mon + 1);
    date->wDay = static_cast<WORD>(local.tm_mday);
    return text;
  }
  static std::string Dated(const SYSTEMTIME& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.wYear, d.wMonth, d.wDay);
    return text;
  }

  std::string logs_;
  RecordedCallsFn calls_ = nullptr;
  std::string recorded_;
};

TEST_F(LogPageTest, SetupShowsTheSwitchesPathsRotationAndFormat) {
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);  // the loader completes the store first
  const std::string before = StoreBytes();
  OnPage([&](httpOptlog& page, shell::Settings& s) {
    EXPECT_EQ(page.IsDlgButtonChecked(kLogOn), BST_CHECKED);
    EXPECT_EQ(page.GetDlgItemText(kLogCommon), logs_ + "/Common.log");
    EXPECT_EQ(page.GetDlgItemText(kLogTracePath), logs_ + "/Trace.log");
    EXPECT_EQ(page.GetDlgItemText(kLogViewerEdit), s.LogViewer);
    EXPECT_EQ(page.IsDlgButtonChecked(kLogNever), BST_CHECKED);
    EXPECT_EQ(page.IsDlgButtonChecked(kLogDaily), BST_UNCHECKED);
    auto& format = dynamic_cast<TComboBox&>(*page.GetDlgItem(kLogFormatCombo));
    EXPECT_EQ(format.GetCount(), 2);
    EXPECT_EQ(format.GetString(1), "Custom1(v1.11/earlier)");
    EXPECT_EQ(format.GetSelIndex(), s.LogFormat == 1 ? 1 : 0);
    for (int disabled : {kLogStd, kLogCustom, kLogFormatEdit, kLogHeaderOnly}) {
      EXPECT_FALSE(page.GetDlgItem(disabled)->IsWindowEnabled()) << disabled;
    }
  });
  EXPECT_EQ(BoxTexts().size(), 0u);  // nothing changed, nothing asked
  EXPECT_TRUE(StoreBytes() == before);
}

TEST_F(LogPageTest, TheRotationChoiceAloneRotatesAtOnceAndSetsTheLogDate) {
  SYSTEMTIME yesterday, today;
  const std::string old = LineOf(1, &yesterday);
  const std::string fresh = LineOf(0, &today);
  { std::ofstream(logs_ + "/Common.log") << old; }
  { std::ofstream(logs_ + "/Referer.log") << fresh; }  // today's: stays
  OnPage([&](httpOptlog& page, shell::Settings& s) {
    s.LogDate = SYSTEMTIME{};
    Click(page, kLogDaily);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.LogClear, 113u);
    EXPECT_EQ(s.LogDate.wYear, today.wYear);
    EXPECT_EQ(s.LogDate.wDay, today.wDay);
  });
  EXPECT_EQ(BoxTexts().back(), "Log Clear Option will be changed ...");
  EXPECT_FALSE(std::filesystem::exists(logs_ + "/Common.log"));
  std::ifstream moved(logs_ + "/Common." + Dated(yesterday) + ".log");
  std::string line;
  std::getline(moved, line);
  EXPECT_EQ(line + "\n", old);
  EXPECT_TRUE(std::filesystem::exists(logs_ + "/Referer.log"));
  EXPECT_EQ(Get(P("Log"), "LogClear"), Dword(113));

  // A second "rotate now" finds the dated name taken: the log gets the next free name and the
  // first one is left as it was.
  { std::ofstream(logs_ + "/Common.log") << old; }
  OnPage([&](httpOptlog& page, shell::Settings&) {
    Click(page, kLogEveryTime);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_TRUE(std::filesystem::exists(logs_ + "/Common." + Dated(yesterday) + ".01.log"));
  EXPECT_TRUE(std::filesystem::exists(logs_ + "/Common." + Dated(yesterday) + ".log"));
}

TEST_F(LogPageTest, APathChangeStoresTheChoiceButNeverRotates) {
  SYSTEMTIME yesterday;
  { std::ofstream(logs_ + "/Common.log") << LineOf(1, &yesterday); }
  OnPage([&](httpOptlog& page, shell::Settings& s) {
    Click(page, kLogDaily);
    Type(page, kLogCommon, logs_ + "/access.log");
    Click(page, kLogReferer);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.LogPathCommon, logs_ + "/access.log");
    EXPECT_EQ(s.LogReferer, 1);
  });
  EXPECT_EQ(BoxTexts().back(), "Log File Path(s) will be changed with LogViewer ...");
  EXPECT_TRUE(std::filesystem::exists(logs_ + "/Common.log"));
  EXPECT_EQ(Get(P("LogPath"), "Common"), Sz(logs_ + "/access.log"));
  EXPECT_EQ(Get(P("Log"), "Referer"), Sz("On"));
  EXPECT_EQ(Get(P("Log"), "LogClear"), Dword(113));
  EXPECT_EQ(Get(P("Log"), "Error"), Sz("On"));
  EXPECT_EQ(Get(P("LogPath"), "LogFormat"), Dword(1));  // a tree that existed keeps the older form

  // A switch alone asks its own question; the format's choice is a switch too.
  OnPage([&](httpOptlog& page, shell::Settings&) {
    Choose(page, kLogFormatCombo, 0);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing option(s) ...");
  EXPECT_EQ(Get(P("LogPath"), "LogFormat"), Dword(0));

  // Cancel stores nothing.
  const std::string before = StoreBytes();
  OnPage([&](httpOptlog& page, shell::Settings&) {
    Click(page, kLogTrace);
    backend_.AnswerBox(IDCANCEL);
    page.ApplyChanges();
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_TRUE(StoreBytes() == before);
}

TEST_F(LogPageTest, TheProxyLibraryGetsThePathsAndTheSocksUsersInOrder) {
  Put(P("Proxy\\PassHttp"), "", Sz("On"));
  OnPage(
      [&](httpOptlog& page, shell::Settings& s) {
        s.SocksCount = 1;
        s.SocksUsers = {"alice"};
        s.SocksPasswords = {"hash"};
        s.SocksHosts = {"127.0.0.1"};
        s.SocksV5 = 1;
        s.SocksV4 = 0;
        s.LogTrace = 0;
        s.SocksLog = 1;
        s.CacheLog = 0;
        s.GatewayLog = 0;
        Calls();
        Click(page, kLogTrace);
        backend_.AnswerBox(IDOK);
      },
      "recording_torlan");
  const std::string e = logs_ + "/Errors.log";
  EXPECT_EQ(recorded_, "setErrorLogFile " + e + " - " + logs_ + "/Trace.log\n" +
                           "setCacheLogFile " + e + " -\n" +
                           "setErrorLogFile " + e + " - " + logs_ + "/Trace.log\n" +
                           "setCacheLogFile " + e + " -\n" +
                           "setSocksLogFile " + e + " " + logs_ + "/Socks.log\n" +
                           "freeSocksAuth\n" +
                           "setSocksAuth 1 6 alice/hash/127.0.0.1\n");
}

TEST_F(LogPageTest, NoProxyFeatureOrAMissingExportSendsNothingMore) {
  // Every proxy feature off: the page hands the library nothing of the rotation's Apply but the
  // writer's two paths.
  Put(P("Proxy\\PassHttp"), "", Sz("Off"));
  OnPage(
      [&](httpOptlog& page, shell::Settings& s) {
        for (shell::Switch* on : {&s.ProxyServer, &s.PassHttp, &s.PassFtp, &s.PassSmtp, &s.PassPop3,
                                  &s.PassTelnet, &s.Cache, &s.SocksServer}) {
          *on = 0;
        }
        s.GatewayLog = 0;
        s.LogTrace = 0;
        s.CacheLog = 0;
        Calls();
        Click(page, kLogErrors);
        backend_.AnswerBox(IDOK);
      },
      "recording_torlan");
  EXPECT_EQ(recorded_, "setErrorLogFile - - -\nsetCacheLogFile - -\n");

  const std::size_t boxes = backend_.Boxes().size();
  Put(P("Proxy\\PassHttp"), "", Sz("On"));
  OnPage(
      [&](httpOptlog& page, shell::Settings&) {
        Calls();
        Click(page, kLogErrors);
        backend_.AnswerBox(IDOK);
        backend_.AnswerBox(IDOK);
      },
      "recording_torlan_no_socks_log");
  ASSERT_EQ(backend_.Boxes().size(), boxes + 2);
  EXPECT_EQ(BoxTexts().back(), "Can't find setSocksLogFile in TORLAN.DLL");
  EXPECT_EQ(recorded_.find("setSocksAuth"), std::string::npos);
  EXPECT_EQ(recorded_.find("freeSocksAuth"), std::string::npos);
}

}  // namespace
}  // namespace optionstest
