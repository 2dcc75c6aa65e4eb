// The General page on a running program (headless, single host): what setup shows, the Apply
// ladder with its one question and the server calls it makes, the store after Apply, the change
// of folder and its failure, the switch to virtual hosts that ends the loop for a fresh
// application, the program associations with the Perl settings they set, and an unchanged Apply.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "options/server/general_page.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/headless/ui_driver.h"
#include "server_pages.h"
#include "shell/http_app.h"
#include "shell/registry_key.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Choose;
using owl::headless::Click;
using owl::headless::ClickRow;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

using Page = Recording<httpOptions>;

class GeneralPageTest : public ServerPagesTest {
 protected:
  void SetUp() override {
    ServerPagesTest::SetUp();
    root_ = Path("www");
    std::filesystem::create_directories(root_);
    Put(P("DocumentRoot"), "", Sz(root_));
    Put(P("ServerPort"), "", Sz("8000"));
    Put(P("Progs"), "Count", Dword(2));
    Put(P("Progs\\Names"), ".pl,.cgi", Sz("/usr/bin/perl"));
    Put(P("Progs\\Names"), ".sh", Sz("/bin/sh"));
    Put(P("Progs\\Attrs"), ".pl,.cgi", Dword(0x0b));
    Put(P("Progs\\Attrs"), ".sh", Dword(0x10));
    char here[4096];
    cwd_ = getcwd(here, sizeof here) ? here : "/";
  }
  void TearDown() override {
    if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "back to " << cwd_;
    ServerPagesTest::TearDown();
  }

  // The page on a sheet of its own: `script` runs on it, then OK.
  void OnPage(const std::function<void(Page&, shell::Settings&)>& script,
              const std::function<void(Page&)>& prepare = nullptr) {
    EXPECT_EQ(RunPass([&](shell::httpApp& app) {
                Page* page = nullptr;
                RunSheet(
                    app,
                    [&](TPropertySheet& sheet) {
                      page = new Page(&sheet, kGeneralPage + 1, log_);
                      if (prepare) prepare(*page);
                    },
                    backend_, [&] { script(*page, page->settings()); });
              }),
              0);
  }
  // The next association dialog: fills it and presses OK.
  void AnswerExe(const std::string& extensions, const std::string& program, bool gen, bool exe) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kExeExtensions, extensions);
      Type(dialog, kExeProgram, program);
      if (gen) Click(dialog, kExeGeneralPath);
      if (exe) Click(dialog, kExeCheckExe);
      Click(dialog, IDOK);
    });
  }

  std::string root_;
  std::string cwd_;
};

TEST_F(GeneralPageTest, SetupShowsTheSettingsAndTheAssociations) {
  OnPage([&](Page& page, shell::Settings& s) {
    EXPECT_EQ(page.GetDlgItemText(kPortEdit), "8000");
    EXPECT_EQ(page.GetDlgItemText(kRootEdit), root_);
    EXPECT_EQ(page.GetDlgItemText(kIndexEdit), s.IndexDefault);
    EXPECT_EQ(page.GetDlgItemText(kUserEdit), s.UserName);
    EXPECT_EQ(dynamic_cast<TComboBox&>(*page.GetDlgItem(kVersionCombo)).GetText(), "1.1");
    EXPECT_FALSE(page.GetDlgItem(kGeneralHostCombo)->IsWindowEnabled());
    EXPECT_EQ(page.IsDlgButtonChecked(kServerBox) == BST_CHECKED, s.HTTPServer != 0);
    // The last association on top; the cells Gen, #!, Path, Exe.
    EXPECT_EQ(Rows(page, kProgPane, 6), ".sh=/bin/sh= = = =v-;.pl,.cgi=/usr/bin/perl=v=v= = +;");
    auto& pane = dynamic_cast<TListWindow&>(*page.GetDlgItem(kProgPane));
    EXPECT_EQ(pane.GetColumn(1).Text, "Program");
    EXPECT_EQ(pane.GetColumn(1).Width, 180);
    EXPECT_FALSE(page.GetDlgItem(kProgEdit)->IsWindowEnabled());
  });
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(GeneralPageTest, PortAndVersionAskOnlyAboutThePortAndStoreBoth) {
  OnPage([&](Page& page, shell::Settings&) {
    Type(page, kPortEdit, "8080");
    Choose(page, kVersionCombo, 1);  // "1.0"
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Server Port will be changed to 8080, and restart server..."}));
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("ServerPort"), ""), Sz("8080"));
  EXPECT_EQ(Get(P("HttpVersion"), "Http"), Dword(100));
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.ServerPort, 8080);
              EXPECT_EQ(s.HttpVersionText, "HTTP/1.0");
            }),
            0);

  // A port that is no number is port 0; Cancel stores nothing.
  log_.clear();
  OnPage([&](Page& page, shell::Settings& s) {
    Type(page, kPortEdit, "abc");
    backend_.AnswerBox(IDCANCEL);
    page.ApplyChanges();
    EXPECT_EQ(s.ServerPort, 8080);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Server Port will be changed to 0, and restart server...");
  EXPECT_EQ(Get(P("ServerPort"), ""), Sz("0"));
}

TEST_F(GeneralPageTest, ANewDocumentRootMustExistBecomesTheFolderOrSaysWhyNot) {
  const std::string missing = Path("missing");
  OnPage([&](Page& page, shell::Settings& s) {
    Type(page, kRootEdit, missing);
    page.ApplyChanges();
    EXPECT_EQ(s.DocumentRoot, root_);
    Type(page, kRootEdit, root_);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Directory " + missing + " NOT Found"}));
  EXPECT_EQ(backend_.Boxes()[0].type & MB_ICONSTOP, MB_ICONSTOP);
  EXPECT_TRUE(log_.empty());

  // An existing folder: the question names it with the port; it becomes the current folder.
  const std::string other = Path("other");
  std::filesystem::create_directories(other);
  OnPage([&](Page& page, shell::Settings&) {
    Type(page, kRootEdit, other);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "DocumentRoot will be changed to " + other + " for PORT 8000, and restart server...");
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("DocumentRoot"), ""), Sz(other));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(other));

  // A folder gone while the server stopped: said, the old root kept, the rest stored, the
  // server started again.
  log_.clear();
  const std::string brief = Path("brief");
  std::filesystem::create_directories(brief);
  OnPage(
      [&](Page& page, shell::Settings&) {
        Type(page, kRootEdit, brief);
        Type(page, kKeepAliveEdit, "33");
        backend_.AnswerBox(IDOK);
      },
      [&](Page& page) { page.onStop = [&] { std::filesystem::remove(brief); }; });
  EXPECT_EQ(BoxTexts().back(), "Can't Change Directory to " + brief);
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("DocumentRoot"), ""), Sz(other));
  EXPECT_EQ(Get(P("Connection"), "KeepAliveTimeout"), Sz("33"));
}

TEST_F(GeneralPageTest, TurningVirtualHostsOnAsksTwiceWritesAndEndsTheLoopForAFreshApplication) {
  const int status = Run({}, {[&](shell::httpApp& app) {
                                RunSheet(
                                    app, [&](TPropertySheet& sheet) { new Page(&sheet, kGeneralPage + 1, log_); },
                                    backend_, [&] {
                                      backend_.AnswerBox(IDOK);
                                      backend_.AnswerBox(IDOK);
                                      auto* page = dynamic_cast<Page*>(app.GeneralPage);
                                      Click(*page, kVirtualHostBox);
                                    },
                                    0);
                                EXPECT_EQ(app.ExitAfterRun, 0);
                              },
                              [&](shell::httpApp& app) {
                                const shell::Settings& s =
                                    dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
                                EXPECT_EQ(s.UseVirtualHost, 1);
                                EXPECT_EQ(s.VirtualHostSwitched, 0);
                                shelltest::Finish(app, 0);
                              }});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(passesRun_, 2u);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"HTTP Server begin to work as VirtualHost(s)",
                                                  "General options will be changed, and restart server..."}));
  EXPECT_EQ(log_, (Log{"stop"}));
  EXPECT_EQ(Get(P("VirtualHost"), "UseVirtualHost"), Sz("On"));
}

TEST_F(GeneralPageTest, AssociationsSetPerlAtOnceAndAnEmptyListIsWrittenEmpty) {
  OnPage([&](Page& page, shell::Settings& s) {
    const std::string perlBefore = s.Perl;
    // A whole ".pl" with a PerlIS library: PerlIS and the library folder beside its folder.
    AnswerExe(".pl,.cgi", "/opt/perl/bin/PerlIS.dll", true, false);
    Click(page, kProgAdd);
    EXPECT_EQ(s.PerlIS, "/opt/perl/bin/PerlIS.dll");
    EXPECT_EQ(s.PerlLibPath, "/opt/perl/lib");
    // ".pls" is not ".pl": nothing changes.
    AnswerExe(".pls", "/usr/bin/other", false, true);
    Click(page, kProgAdd);
    EXPECT_EQ(s.Perl, perlBefore);
    // A plain program for ".cgi" becomes Perl.
    AnswerExe(".cgi", "/usr/local/bin/perl5", false, false);
    Click(page, kProgAdd);
    EXPECT_EQ(s.Perl, "/usr/local/bin/perl5");
    const std::string rows = Rows(page, kProgPane, 6);
    EXPECT_NE(rows.find(".pl,.cgi=/opt/perl/bin/PerlIS.dll=v= = = +;"), std::string::npos) << rows;
    EXPECT_NE(rows.find(".pls=/usr/bin/other= = = =v+;"), std::string::npos) << rows;
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing option(s), and restart server...");
  EXPECT_TRUE(log_.empty());
  // The Perl settings were changed before Apply and reach the store with the next one.
  OnPage([&](Page& page, shell::Settings&) {
    for (int i = 0; i < 2; ++i) {
      ClickRow(page, kProgPane, 0);
      Click(page, kProgDelete);
    }
    EXPECT_EQ(Rows(page, kProgPane), "");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("Progs"), "Count"), Dword(0));
  EXPECT_TRUE(shelltest::ValueNames(P("Progs\\Names")).empty());
  EXPECT_TRUE(shelltest::ValueNames(P("Progs\\Attrs")).empty());
}

TEST_F(GeneralPageTest, TheProgramComboOffersPerlForPerlExtensions) {
  OnPage([&](Page& page, shell::Settings& s) {
    backend_.ScriptModal([&](TWindow& dialog) {
      auto& combo = dynamic_cast<TComboBox&>(*dialog.GetDlgItem(kExeProgram));
      EXPECT_EQ(combo.GetCount(), 1);
      Type(dialog, kExeProgram, "/usr/bin/mine");
      Type(dialog, kExeExtensions, ".pl");
      // Adding keeps the typed program and offers Perl after it.
      EXPECT_EQ(combo.GetText(), "/usr/bin/mine");
      ASSERT_EQ(combo.GetCount(), s.Perl.empty() ? 1 : 2);
      EXPECT_EQ(combo.GetString(0), "/usr/bin/mine");
      Click(dialog, IDCANCEL);
    });
    Click(page, kProgAdd);
    // Editing an association starts its program anew when the extensions change.
    ClickRow(page, kProgPane, 1);
    backend_.ScriptModal([&](TWindow& dialog) {
      auto& combo = dynamic_cast<TComboBox&>(*dialog.GetDlgItem(kExeProgram));
      EXPECT_EQ(combo.GetText(), "/usr/bin/perl");
      EXPECT_EQ(dialog.IsDlgButtonChecked(kExeShebang), BST_CHECKED);
      EXPECT_EQ(dialog.IsDlgButtonChecked(kExeCheckExe), BST_UNCHECKED);
      Type(dialog, kExeExtensions, ".pl");
      EXPECT_EQ(combo.GetText(), "");
      Click(dialog, IDCANCEL);
    });
    Click(page, kProgEdit);
  });
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(GeneralPageTest, AServerPortKeyThatDoesNotOpenIsTheOneFailureWrittenToTheErrorLog) {
  OnPage([&](Page& page, shell::Settings&) {
    Type(page, kPortEdit, "8080");
    Type(page, kKeepAliveEdit, "44");
    // The key goes after the load, as another program might remove it.
    ASSERT_EQ(shell::DeleteRegKey(P("ServerPort"), KEY_ALL_ACCESS), ERROR_SUCCESS);
    backend_.AnswerBox(IDOK);
  });
  std::ifstream in(Path("logs") + "/Errors.log", std::ios::binary);
  std::ostringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Error 2 in Opening Key 'default' when saving options.\r\n"), std::string::npos) << log.str();
  // Every other key is written all the same.
  EXPECT_EQ(Get(P("Connection"), "KeepAliveTimeout"), Sz("44"));
}

TEST_F(GeneralPageTest, AnUnchangedApplyAsksNothingAndLeavesTheStoreAsItWas) {
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  OnPage([](Page&, shell::Settings&) {});
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(StoreBytes() == before);
}

}  // namespace
}  // namespace optionstest
