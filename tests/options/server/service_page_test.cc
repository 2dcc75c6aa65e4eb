// The Service page on a running program (headless) with a fake service library: setup and the
// account controls' enabling, the install with its command line (the account and one blank, no
// password anywhere), the refusals with their boxes and the account dialog's captions, the
// Failed path that restores the settings, a missing library, the removal with the relaunch
// question, and an Apply with no change.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "options/server/service_page.h"
#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "platform/owl/win_functions.h"
#include "platform/win32/dynamic_library.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "sandbox.h"
#include "shell/http_app.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Click;
using owl::headless::Type;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

using ScriptFn = void (*)(const int*, int);
using CallsFn = const char* (*)();

// The page with its stop and start recorded and its programs in the sandbox.
class RecordingSvc : public httpOptSvc {
 public:
  RecordingSvc(TPropertySheet* sheet, Log& log, std::string program)
      : httpOptSvc(sheet, kServicePage + 1), log_(log), program_(std::move(program)) {}

 protected:
  std::string ProgramFile() const override { return program_; }
  void ShowStatus(const char* text) override {
    httpOptSvc::ShowStatus(text);
    log_.push_back(std::string("status ") + text);
  }
  void StopServer() override { log_.push_back("stop"); }
  void StartServer() override { log_.push_back("start"); }

 private:
  Log& log_;
  std::string program_;
};

class ServicePageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    win32::SetLibraryPathForTest("QUELDA.DLL", testsupport::BinaryDir() + "/libfake_quelda.so");
    // Held for the test, so that the script and the calls outlive the page's loads.
    library_ = LoadLibrary("QUELDA.DLL");
    ASSERT_NE(library_, nullptr);
    // The removal program and the program itself leave a mark when they run.
    std::filesystem::create_directories(Path("bin"));
    for (const char* program : {"vondctl", "vondrel"}) {
      testsupport::WriteFile(Path("bin/") + program, "#!/bin/sh\ntouch \"$0.ran\"\n");
      chmod(Path(std::string("bin/") + program).c_str(), 0755);
    }
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
    win32::SetLibraryPathForTest("QUELDA.DLL", std::nullopt);
    FrameworkTest::TearDown();
  }
  void Script(std::vector<int> codes) {
    win32::GetProcAddressAs<ScriptFn>(library_, "FakeServiceScript")(codes.data(), static_cast<int>(codes.size()));
  }
  std::string Calls() const { return win32::GetProcAddressAs<CallsFn>(library_, "FakeServiceCalls")(); }

  // A pass that runs `script` on the shown page and presses the sheet's OK; unless the page
  // ended the loop itself, the pass then ends the process. `more` are the passes after it.
  int OnPage(const std::function<void(httpOptSvc&)>& script, std::vector<shelltest::Pass> more = {}) {
    std::vector<shelltest::Pass> passes{[&](shell::httpApp& app) {
      auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
      auto* page = new RecordingSvc(sheet, log_, Path("bin/vondrel"));
      backend_.ScriptModal([&](TWindow&) {
        script(*page);
        sheet->UserPressButton(PSBTN_OK);
      });
      sheet->Execute();
      delete sheet;
      if (!ended_) shelltest::Finish(app, 0);
    }};
    for (auto& pass : more) passes.push_back(pass);
    return Run({}, passes);
  }
  static bool Enabled(const TWindow& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }

  // The statuses the page showed, and the rest of its log.
  std::vector<std::string> Statuses() {
    std::vector<std::string> statuses;
    Log rest;
    for (const std::string& line : log_) (line.starts_with("status ") ? statuses : rest).push_back(line.starts_with("status ") ? line.substr(7) : line);
    log_ = rest;
    return statuses;
  }

  HMODULE library_ = nullptr;
  bool ended_ = true;  // the page ends the pass
};

TEST_F(ServicePageTest, SetupAndTheAccountControls) {
  ended_ = false;
  OnPage([&](httpOptSvc& page) {
    EXPECT_EQ(page.GetDlgItemText(kStatusEdit), "NOT IN SERVICE");
    EXPECT_EQ(page.GetDlgItemText(kAccountEdit), "SYSTEM");
    EXPECT_FALSE(Enabled(page, kAccountEdit));
    EXPECT_FALSE(Enabled(page, kAccountPasswordEdit));
    Click(page, kCgiAccountBox);
    EXPECT_TRUE(Enabled(page, kAccountEdit));
    EXPECT_FALSE(Enabled(page, kAccountPasswordEdit));  // SYSTEM needs no password
    Type(page, kAccountEdit, "nobody");
    EXPECT_TRUE(Enabled(page, kAccountPasswordEdit));
    Type(page, kAccountEdit, "system");
    EXPECT_FALSE(Enabled(page, kAccountPasswordEdit));
    Click(page, kCgiAccountBox);
    EXPECT_FALSE(Enabled(page, kAccountEdit));
  });
  // Nothing differs: no question, no call.
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"NOT IN SERVICE"}));
  EXPECT_TRUE(log_.empty());
}

TEST_F(ServicePageTest, InstallPassesTheAccountAndNoPasswordAndEndsTheDesktopCopy) {
  Script({0});
  Put(P("SVC"), "Desktop", Sz(""));
  const int status = OnPage([&](httpOptSvc& page) {
    Click(page, kServiceBox);
    Click(page, kCgiAccountBox);
    Type(page, kAccountEdit, "nobody");
    Type(page, kAccountPasswordEdit, "secret");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"marlid will run as a service"}));
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"NOT IN SERVICE", "STARTING SERVICE", "SERVICE STARTED"}));
  EXPECT_EQ(log_, (Log{"stop"}));
  const std::string calls = Calls();
  EXPECT_EQ(calls.substr(0, calls.find('|')), Path("bin") + "/vondsvc nobody ");
  EXPECT_EQ(calls.substr(calls.rfind("|nobody|")), "|nobody|\n");
  EXPECT_EQ(calls.find("secret"), std::string::npos);
  EXPECT_EQ(Get(P("SVC\\Service"), ""), Sz("On"));
  EXPECT_EQ(Get(P("SVC"), "CgiAccount"), Sz("On"));
  EXPECT_EQ(Get(P("SVC"), "Username"), Sz("nobody"));
  EXPECT_EQ(testsupport::ReadFile(HklmPath()).find("secret"), std::string::npos);
}

TEST_F(ServicePageTest, RefusalsShowTheirBoxesOrTheAccountDialogAndFailedRestores) {
  ended_ = false;
  // With the CGI box clear the account is SYSTEM and the command line ends with it and a blank.
  Script({1069, 1057});
  std::vector<std::string> captions;
  OnPage([&](httpOptSvc& page) {
    Click(page, kServiceBox);
    backend_.AnswerBox(IDOK);
    // 1069: "LOGON Failed" with the focus on the password; OK retries with what it holds.
    backend_.ScriptModal([&](TWindow& dialog) {
      captions.push_back(dialog.GetWindowText());
      EXPECT_EQ(GetFocus(), dialog.GetDlgItem(kDialogPassword)->GetHandle());
      EXPECT_EQ(dialog.GetDlgItemText(kDialogUser), "SYSTEM");
      Click(dialog, IDOK);
    });
    // 1057: "Invalid Account Name"; Cancel fails the install.
    backend_.ScriptModal([&](TWindow& dialog) {
      captions.push_back(dialog.GetWindowText());
      Click(dialog, IDCANCEL);
    });
  });
  EXPECT_EQ(captions, (std::vector<std::string>{"LOGON Failed", "Invalid Account Name"}));
  const std::string call = Path("bin") + "/vondsvc SYSTEM ||" + Path("logs/Errors.log") + "|SYSTEM|\n";
  EXPECT_EQ(Calls(), call + call);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"NOT IN SERVICE", "STARTING SERVICE", "STARTING SERVICE FAILED"}));
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("SVC\\Service"), ""), Sz("Off"));
  EXPECT_EQ(Get(P("SVC"), "Username"), Sz("SYSTEM"));

  const struct {
    int code;
    const char* text;
    const char* caption;
  } boxes[] = {{5, "Current account can't start the service. Restart marlid with Administrator's account", "Access Denied"},
               {1072, "Close \"Service\" window and retry.", "Service Marked for Delete"}};
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.code);
    Script({box.code});
    log_.clear();
    OnPage([&](httpOptSvc& page) {
      Click(page, kServiceBox);
      backend_.AnswerBox(IDOK);
    });
    EXPECT_EQ(backend_.Boxes().back().text, box.text);
    EXPECT_EQ(backend_.Boxes().back().caption, box.caption);
    Statuses();
    EXPECT_EQ(log_, (Log{"stop", "start"}));
  }
}

TEST_F(ServicePageTest, AnAccountChangeRestartsTheServiceAndItsFailureKeepsItOn) {
  Put(P("SVC\\Service"), "", Sz("On"));
  Script({5});
  ended_ = false;
  OnPage([&](httpOptSvc& page) {
    // The page locks the account controls while the service is on; the test unlocks them to
    // reach the install of an account change, whose failure keeps the service on.
    page.GetDlgItem(kCgiAccountBox)->EnableWindow(true);
    Click(page, kCgiAccountBox);
    page.GetDlgItem(kAccountEdit)->EnableWindow(true);
    Type(page, kAccountEdit, "nobody");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().front(), "restart marlid service");
  EXPECT_EQ(Calls(), Path("bin") + "/vondsvc nobody ||" + Path("logs/Errors.log") + "|nobody|\n");
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"NOT IN SERVICE", "STARTING SERVICE", "STARTING SERVICE FAILED"}));
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  // Failed while the account was changed: the service stays on with its old account.
  EXPECT_EQ(Get(P("SVC\\Service"), ""), Sz("On"));
  EXPECT_EQ(Get(P("SVC"), "Username"), Sz("SYSTEM"));
}

TEST_F(ServicePageTest, AnAccountChangeWhileTheServiceIsOffOnlyStoresAndRebuilds) {
  const int status = OnPage(
      [&](httpOptSvc& page) {
        Click(page, kCgiAccountBox);
        Type(page, kAccountEdit, "nobody");
        backend_.AnswerBox(IDOK);
      },
      {[](shell::httpApp& app) { shelltest::Finish(app, 0); }});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"restart marlid service"}));
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"NOT IN SERVICE"}));
  EXPECT_EQ(log_, (Log{"stop"}));
  EXPECT_EQ(Get(P("SVC\\Service"), ""), Sz("Off"));
  EXPECT_EQ(Get(P("SVC"), "CgiAccount"), Sz("On"));
  EXPECT_EQ(Get(P("SVC"), "Username"), Sz("nobody"));
}

TEST_F(ServicePageTest, AMissingLibraryShowsItsBoxAndRebuilds) {
  win32::SetLibraryPathForTest("QUELDA.DLL", Path("no-such-library.so"));
  FreeLibrary(library_);
  library_ = nullptr;
  const int status = OnPage(
      [&](httpOptSvc& page) {
        Click(page, kServiceBox);
        backend_.AnswerBox(IDOK);
      },
      {[](shell::httpApp& app) { shelltest::Finish(app, 0); }});
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"NOT IN SERVICE"}));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(BoxTexts().back(), "Can't Load Library QUELDA.DLL");
  // The switch was written before the library was looked for, and stays.
  EXPECT_EQ(Get(P("SVC\\Service"), ""), Sz("On"));
}

TEST_F(ServicePageTest, RemovalRunsVondctlAsksToRelaunchAndEndsTheProcess) {
  Put(P("SVC\\Service"), "", Sz("On"));
  for (int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    log_.clear();
    std::filesystem::remove(Path("bin/vondctl.ran"));
    std::filesystem::remove(Path("bin/vondrel.ran"));
    const int status = OnPage([&](httpOptSvc& page) {
      EXPECT_FALSE(Enabled(page, kCgiAccountBox));
      Click(page, kServiceBox);
      backend_.AnswerBox(IDOK);
      backend_.AnswerBox(answer);
    });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"NOT IN SERVICE", "REMOVING SERVICE", "SERVICE REMOVED"}));
    const std::vector<std::string> texts = BoxTexts();
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
              (std::vector<std::string>{"marlid service will be removed", "Run marlid application (it's NOT service)"}));
    EXPECT_TRUE(std::filesystem::exists(Path("bin/vondctl.ran")));
    EXPECT_EQ(std::filesystem::exists(Path("bin/vondrel.ran")), answer == IDOK);
    EXPECT_EQ(Get(P("SVC\\Service"), ""), Sz("Off"));
    EXPECT_EQ(Calls(), "");
    Put(P("SVC\\Service"), "", Sz("On"));
  }
}

}  // namespace
}  // namespace optionstest
