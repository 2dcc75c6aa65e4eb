// The launchers of the option sheets, the About box and Open Log: the pages of each sheet by
// system, language, virtual hosts and operating system; the sheet kept after it closes and a
// second launch while one is open; the file-types sheet beside it; the About box's texts from the
// version record; the Open Log dialog's folder and filter, and the viewer started with the file
// as one argument.
#include "shell/option_sheets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_fixture.h"
#include "platform/owl/frame_window.h"
#include "platform/owl/headless/ui_driver.h"
#include "platform/win32/text_cp932.h"
#include "resources/dialog_resources.h"
#include "shell/about_dialog.h"
#include "shell/log_viewer.h"
#include "shell/sdi_dec_frame.h"

namespace {

using shell::OptionPageKind;
using K = OptionPageKind;

// Reduces a sheet to its resource numbers, so that one comparison checks both which pages it holds
// and their order.
std::vector<int> Resources(const std::vector<shell::SheetPage>& pages) {
  std::vector<int> ids;
  for (const auto& page : pages) ids.push_back(page.resource);
  return ids;
}

// The last digit of a resource picks the variant: 1 on a system that is not Japanese, whatever the
// language setting; on a Japanese system, 0 for English and 2 otherwise. The 1600 group appears
// only with virtual hosts on, and the 1400 group only on NT, which is why the last row ends at
// 1301.
TEST(SheetPagesTest, EachSheetHoldsItsPagesFromTheVariantOfSystemAndLanguage) {
  const struct {
    bool japaneseSystem, english, useVirtualHost, isNT;
    std::vector<int> general;
  } rows[] = {
      {true, true, true, true, {1000, 1110, 1100, 1120, 1500, 1150, 1160, 1300, 1600, 1400}},
      {true, false, true, true, {1002, 1112, 1102, 1122, 1502, 1152, 1162, 1302, 1602, 1402}},
      {false, false, false, true, {1001, 1111, 1101, 1121, 1501, 1151, 1161, 1301, 1401}},
      {false, true, false, false, {1001, 1111, 1101, 1121, 1501, 1151, 1161, 1301}},
  };
  for (const auto& row : rows) {
    // The trace shows the four flags as digits in the order of the struct; the second row reads
    // "1011".
    SCOPED_TRACE(std::to_string(row.japaneseSystem) + std::to_string(row.english) +
                 std::to_string(row.useVirtualHost) + std::to_string(row.isNT));
    const auto pages = shell::GeneralSheetPages(row.japaneseSystem, row.english, row.useVirtualHost, row.isNT);
    EXPECT_EQ(Resources(pages), row.general);
    EXPECT_EQ(pages.front().kind, K::kGeneral);
    EXPECT_EQ(pages[1].kind, K::kAliases);
  }
  // The proxy sheet depends only on system and language, so these three calls cover its three
  // variants.
  EXPECT_EQ(Resources(shell::ProxySheetPages(true, true)), (std::vector<int>{1200, 1220, 1210, 1230, 1170}));
  EXPECT_EQ(Resources(shell::ProxySheetPages(true, false)), (std::vector<int>{1202, 1222, 1212, 1232, 1172}));
  EXPECT_EQ(Resources(shell::ProxySheetPages(false, false)), (std::vector<int>{1201, 1221, 1211, 1231, 1171}));
}

// The extension is taken from the file name alone: "/var/log.d/access" has its dot in the folder
// and gets the filter "*". A file directly under the root keeps "/" as its folder. A path without
// a folder, or an empty one, falls back to the second argument and to a fixed *.log filter, whose
// label is spelled "Log files" with a small f.
TEST(OpenLogChoiceTest, TheFolderAndFilterComeFromTheAccessLogsPath) {
  const struct {
    const char* path;
    const char* folder;
    const char* filter;
  } rows[] = {
      {"/var/log/vondrel/access.acc", "/var/log/vondrel", "Log Files (*.acc)|*.acc|"},
      {"/var/log/vondrel/access", "/var/log/vondrel", "Log Files (*)|*|"},
      {"/var/log.d/access", "/var/log.d", "Log Files (*)|*|"},
      {"/access.log", "/", "Log Files (*.log)|*.log|"},
      {"access.log", "/srv/www", "Log files (*.log)|*.log|"},
      {"", "/srv/www", "Log files (*.log)|*.log|"},
  };
  for (const auto& row : rows) {
    const shell::OpenLogChoice choice = shell::OpenLogDialogChoice(row.path, "/srv/www");
    EXPECT_EQ(choice.initialDir, row.folder) << row.path;
    EXPECT_EQ(choice.filter, row.filter) << row.path;
  }
}

// A page that logs where it came from.
class NamedPage : public TPropertyPage {
 public:
  NamedPage(TPropertySheet& sheet, int resource) : TPropertyPage(&sheet, resource, "page") {}
};

class LauncherTest : public shelltest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    resources::RegisterDialogResources();
    // Covers three variants for every tenth number from 1000 to 1690, so the resources named in
    // the sheet tables above have a blank template to open.
    for (int first = 1000; first < 1700; first += 10) {
      for (int v = 0; v < 3; ++v) owl::AddDialogResource({first + v, "Page", 100, 100, "MS Sans Serif", 8, 0, {}});
    }
    // The loop treats kProxyAccessControl as the last kind. A kind numbered after it would get no
    // maker here, and would not be cleared in TearDown either.
    for (int k = 0; k <= static_cast<int>(K::kProxyAccessControl); ++k) {
      shell::SetPageMaker(static_cast<K>(k), [this](TPropertySheet& sheet, int resource) {
        made_.push_back(resource);
        return new NamedPage(sheet, resource);
      });
    }
  }
  void TearDown() override {
    // The makers are set through a free function and hold this fixture's address, so they must be
    // cleared before the fixture goes away.
    for (int k = 0; k <= static_cast<int>(K::kProxyAccessControl); ++k) shell::SetPageMaker(static_cast<K>(k), nullptr);
    AppTest::TearDown();
  }

  // Grows across all sheets launched in one test; it is not cleared between launches.
  std::vector<int> made_;
};

TEST_F(LauncherTest, TheGeneralSheetHoldsTheMadePagesAndStaysUntilTheNextLaunch) {
  // A kind without a maker is left out of the sheet. NT without virtual hosts gives nine general
  // pages, so eight remain and 1502 is absent from made_ below.
  shell::SetPageMaker(K::kNegotiation, nullptr);  // a page not built yet
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
              // System and language are set before the launch because they choose the variant;
              // Japanese on a Japanese system gives the resources ending in 2.
              app.JapaneseSystem = 1;
              app.Frame()->settings().English = 0;
              // The script has to be in place before the command, since the sheet runs modally
              // inside CmOptionsGeneral and the button pressed here is what closes it.
              backend_.ScriptModal([&](TWindow& modal) {
                auto& sheet = dynamic_cast<TPropertySheet&>(modal);
                EXPECT_EQ(&sheet, app.OptionSheet);
                // The window text is in the ANSI code page, so the UTF-8 literal is converted
                // before the comparison.
                EXPECT_EQ(sheet.GetWindowText(), cp932::AnsiFromUtf8("ｵﾌﾟｼｮﾝ/一般 -- 設定名: \"default\""));
                EXPECT_EQ(sheet.GetPageCount(), 8);
                EXPECT_EQ(app.GeneralPage, sheet.GetPage(0));
                EXPECT_EQ(app.AliasPage, sheet.GetPage(1));
                EXPECT_EQ(app.VHostPage, nullptr);
                sheet.UserPressButton(PSBTN_CANCEL);
              });
              app.CmOptionsGeneral();
              // The closed sheet is kept.
              ASSERT_NE(app.OptionSheet, nullptr);
              // The object remains while its window is gone, so code that reads OptionSheet must
              // not take a non-null pointer to mean an open sheet.
              EXPECT_FALSE(app.OptionSheet->IsWindow());
              shelltest::Finish(app, 0);
            }}),
            0);
  EXPECT_EQ(made_, (std::vector<int>{1002, 1112, 1102, 1122, 1152, 1162, 1302, 1402}));
}

// The second launch happens inside the first sheet's modal run, so the two commands are nested:
// CmOptionsProxyCache returns first, then CmOptionsGeneral.
TEST_F(LauncherTest, ALaunchWhileASheetIsOpenCancelsAndDeletesItFirst) {
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
              TPropertySheet* general = nullptr;
              backend_.ScriptModal([&](TWindow& modal) {
                general = dynamic_cast<TPropertySheet*>(&modal);
                EXPECT_EQ(app.GeneralPage, general->GetPage(0));
                // The tray menu's command arrives while the general sheet runs.
                backend_.ScriptModal([&](TWindow& proxy) {
                  EXPECT_EQ(proxy.GetWindowText(), "Options/Proxy,Cache");
                  EXPECT_EQ(app.OptionSheet, &proxy);
                  // The page pointers belonged to the general sheet and must be null once the
                  // proxy sheet has taken over, or they would point into a sheet that has been
                  // replaced.
                  EXPECT_EQ(app.GeneralPage, nullptr);
                  EXPECT_EQ(app.AliasPage, nullptr);
                  dynamic_cast<TPropertySheet&>(proxy).UserPressButton(PSBTN_OK);
                });
                // No button is pressed on the general sheet in this test. The nested launch has to
                // end it, or the outer CmOptionsGeneral would not return.
                app.CmOptionsProxyCache();
              });
              app.CmOptionsGeneral();
              // The outer command finishes last, yet it must leave the newer proxy sheet in
              // OptionSheet and not put back or clear its own.
              EXPECT_EQ(app.OptionSheet->GetWindowText(), "Options/Proxy,Cache");
              EXPECT_FALSE(app.OptionSheet->IsWindow());
              // The file-types sheet leaves it alone.
              TPropertySheet* kept = app.OptionSheet;
              backend_.ScriptModal([&](TWindow& modal) {
                auto& sheet = dynamic_cast<TPropertySheet&>(modal);
                EXPECT_EQ(sheet.GetWindowText(), "Options/FileTypes");
                EXPECT_EQ(sheet.GetPageCount(), 1);
                sheet.UserPressButton(PSBTN_CANCEL);
              });
              app.CmOptionsFileTypes();
              EXPECT_EQ(app.OptionSheet, kept);
              shelltest::Finish(app, 0);
            }}),
            0);
  // Three launches in order: nine general pages, five proxy pages and the single file-types page.
  // The last uses 1120, while the general sheet on this same system shows 1121.
  EXPECT_EQ(made_, (std::vector<int>{1001, 1111, 1101, 1121, 1501, 1151, 1161, 1301, 1401, 1201, 1221, 1211,
                                     1231, 1171, 1120}));
}

// The version line is built around the text already in the dialog, " Version 1.42m": product name
// and a space before it, a space and product version after it, which gives the double space in
// "VONDREL  Version". With no record the dialog's own text stays as it is.
TEST_F(LauncherTest, TheAboutBoxShowsTheVersionRecordOrKeepsItsTexts) {
  const resources::VersionRecord special{0x0409, 1252, {{"ProductName", "VONDREL"}, {"ProductVersion", "1.4"},
                                                        {"SpecialBuild", "test build"}}};
  const struct {
    const resources::VersionRecord* record;
    const char* version;
    const char* copyright;
    const char* special;
  } rows[] = {
      {&resources::ProgramVersion(), "VONDREL  Version 1.42m 1.4", "Copyright (C) The VONDREL developers", ""},
      {&special, "VONDREL  Version 1.42m 1.4", "", "test build"},
      {nullptr, " Version 1.42m", "", ""},
  };
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
              for (const auto& row : rows) {
                // Each dialog needs its own script, queued before Execute; the click on OK is what
                // lets the modal call return.
                backend_.ScriptModal([&](TWindow& dialog) {
                  EXPECT_EQ(dialog.GetWindowText(), "About VONDREL");
                  EXPECT_EQ(dialog.GetDlgItemText(shell::kAboutVersionText), row.version);
                  EXPECT_EQ(dialog.GetDlgItemText(shell::kAboutCopyright), row.copyright);
                  EXPECT_EQ(dialog.GetDlgItemText(shell::kAboutSpecialBuild), row.special);
                  owl::headless::Click(dialog, IDOK);
                });
                // The record is handed in directly, so the rows can try one with other entries and
                // none at all; CmAbout below takes no such choice.
                shell::httpAboutDlg(app.GetMainWindow(), row.record).Execute();
              }
              // The menu's command runs the program's own record.
              backend_.ScriptModal([&](TWindow& dialog) {
                EXPECT_EQ(dialog.GetDlgItemText(shell::kAboutVersionText), rows[0].version);
                owl::headless::Click(dialog, IDOK);
              });
              app.CmAbout();
              shelltest::Finish(app, 0);
            }}),
            0);
}

// Follows a log from the dialog to a real process. The file name holds spaces, quotes and a
// semicolon, so it would fall apart if it went through a shell or were split at blanks.
TEST_F(LauncherTest, OpenLogRunsTheViewerWithTheChosenFileAsOneArgument) {
  const std::string recorded = Path("argv.txt");
  const std::string viewer = Path("viewer.sh");
  // The script writes each argument in brackets on a line of its own, which makes the borders
  // between arguments visible in the result.
  testsupport::WriteFile(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + recorded + "\n");
  // The viewer is started as a program, so the script needs its execute bit.
  chmod(viewer.c_str(), 0755);
  const std::string chosen = Path("my \"old\" log; rm -rf x.acc");
  testsupport::WriteFile(chosen, "log\n");
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
              shell::Settings& s = app.Frame()->settings();
              s.LogPathCommon = Path("logs/access.acc");
              // The setting may hold a quoted program path followed by arguments of its own; those
              // come first and the chosen file last.
              s.LogViewer = "\"" + viewer + "\" --read-only";
              backend_.AnswerFileDialog(chosen);
              app.CmOpenLog();
              EXPECT_EQ(app.OpenLogData.FileName, chosen);
              shelltest::Finish(app, 0);
            }}),
            0);
  const auto dialogs = backend_.FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  // Folder and filter both derive from LogPathCommon, "logs/access.acc" in the sandbox, by the
  // rules tested in OpenLogChoiceTest.
  EXPECT_EQ(dialogs[0].initialDir, Path("logs"));
  EXPECT_EQ(dialogs[0].filter, "Log Files (*.acc)|*.acc|");
  EXPECT_NE(dialogs[0].flags & OFN_FILEMUSTEXIST, 0u);
  EXPECT_NE(dialogs[0].flags & OFN_HIDEREADONLY, 0u);
  std::string argv;
  // The viewer runs as a separate process, so its output is polled for up to 100 times 50 ms,
  // about 5 seconds. Text without a ']' makes the inner find return npos, the outer one then finds
  // nothing, and the loop goes on.
  for (int i = 0; i < 100 && argv.find('\n', argv.find(']')) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    argv = testsupport::ReadFile(recorded);
  }
  EXPECT_EQ(argv, "[--read-only]\n[" + chosen + "]\n");
}

// Covers a program that does not exist and an empty setting. Both fail without a message box, and
// the file name is still recorded in OpenLogData when there is no viewer to run.
TEST_F(LauncherTest, AViewerThatCannotStartShowsNothing) {
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
              app.Frame()->settings().LogViewer = Path("no-such-viewer");
              app.RunLogViewer("/tmp/x.log");
              app.Frame()->settings().LogViewer = "";
              app.RunLogViewer("/tmp/y.log");
              EXPECT_EQ(app.OpenLogData.FileName, "/tmp/y.log");
              shelltest::Finish(app, 0);
            }}),
            0);
  EXPECT_TRUE(backend_.Boxes().empty());
}

// Counts calls to the account source, which returns a null handle here. A desktop run must not ask
// at all, and a service asks once per viewer started.
TEST_F(LauncherTest, OnlyAServiceAsksForTheAccountTheViewerRunsAs) {
  int asked = 0;
  shell::SetViewerAccountSource([&]() -> HANDLE {
    ++asked;
    return nullptr;
  });
  for (bool service : {false, true}) {
    SCOPED_TRACE(service);
    // The same source serves both passes, so the count starts again for each.
    asked = 0;
    // The single word "-" starts the service under the default profile, as the command-line table
    // has it.
    EXPECT_EQ(Run(service ? std::vector<std::string>{"-"} : std::vector<std::string>{},
                  {[&](shell::httpApp& app) {
                    // "true" ends at once and ignores its arguments, so the test needs no viewer
                    // of its own.
                    app.Frame()->settings().LogViewer = "true";
                    app.RunLogViewer("/tmp/x.log");
                    shelltest::Finish(app, 0);
                  }}),
              0);
    EXPECT_EQ(asked, service ? 1 : 0);
  }
  // The source refers to the local counter, so it has to be removed before this function returns.
  shell::SetViewerAccountSource(nullptr);
}

}  // namespace
