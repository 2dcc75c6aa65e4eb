// The Appearance/Index page on a running program (headless): setup and the one radio group, the
// question that the first difference picks while every change is stored, the language switch
// that stores the texts under the language shown, TaskBar, the hot key as its 16-bit value, and
// the boxes that apply the sheet at once and build a fresh application object.
#include <gtest/gtest.h>

#include "options/server/appearance_page.h"
#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Click;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

// The page with its stop and start recorded.
class RecordingAppear : public httpOptAppear {
 public:
  RecordingAppear(TPropertySheet* sheet, int resource, Log& log) : httpOptAppear(sheet, resource), log_(log) {}

 protected:
  void StopServer() override { log_.push_back("stop"); }
  void StartServer() override { log_.push_back("start"); }

 private:
  Log& log_;
};

class AppearancePageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    Put(P("NotifyIcon"), "", Sz("On"));
    Put(P("NotifyIcon"), "Show", Sz("On"));
    Put(P("NotifyIcon\\Window"), "", Sz("Off"));
    Put(P("NotifyIcon\\Indicator"), "", Sz("On"));
    Put(P("Language\\English"), "", Sz("On"));
    Put(P("Index"), "IndexTitle_E", Sz("Index of"));
    Put(P("Index"), "IndexTitle_J", Sz("J-title"));
    Put(P("Index"), "IndexParent_E", Sz("Up"));
    Put(P("Index"), "IndexParent_J", Sz("J-up"));
    Put(P("Index"), "SortName", Sz("On"));
    Put(P("Index"), "SortTime", Sz("Off"));
    Put(P("Startup"), "GetHostname", Sz("Off"));
    Put(P(""), "HotKey", Dword(0x648));
  }

  // A pass that runs `script` on the shown page, then presses the sheet's OK and ends the
  // process; without `finish` the script's own click closes the sheet and ends the pass, and
  // `more` are the passes after it.
  int OnPage(const std::function<void(httpOptAppear&, shell::Settings&)>& script, bool finish = true,
             std::vector<shelltest::Pass> more = {}) {
    std::vector<shelltest::Pass> passes{[&, finish](shell::httpApp& app) {
      auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
      auto* page = new RecordingAppear(sheet, resource_, log_);
      shell::Settings& s = page->settings();
      backend_.ScriptModal([&](TWindow&) {
        script(*page, s);
        if (finish) sheet->UserPressButton(PSBTN_OK);
      });
      sheet->Execute();
      delete sheet;
      if (finish) shelltest::Finish(app, 0);
    }};
    for (auto& pass : more) passes.push_back(pass);
    return Run({}, passes);
  }
  // The variant of a Japanese system with the English user interface, where both languages
  // can be chosen.
  int resource_ = kAppearancePage;
  static bool Checked(const TWindow& page, int id) { return page.IsDlgButtonChecked(id) == BST_CHECKED; }
};

TEST_F(AppearancePageTest, SetupAndTheRadioGroupsKeepEachOther) {
  // Other systems cannot choose Japanese.
  resource_ = kAppearancePage + 1;
  OnPage([&](httpOptAppear& page, shell::Settings&) { EXPECT_FALSE(page.GetDlgItem(kJapaneseRadio)->IsWindowEnabled()); });
  resource_ = kAppearancePage;
  OnPage([&](httpOptAppear& page, shell::Settings&) {
    EXPECT_TRUE(Checked(page, kShowIconBox));
    EXPECT_TRUE(Checked(page, kTrayRadio));
    EXPECT_TRUE(Checked(page, kEnglishRadio));
    EXPECT_TRUE(Checked(page, kSortNameRadio));
    EXPECT_TRUE(Checked(page, kIndicatorBox));
    EXPECT_EQ(dynamic_cast<THotKey&>(*page.GetDlgItem(kHotKeyControl)).GetHotKey(), 0x648);
    EXPECT_EQ(page.GetDlgItemText(kIndexTitleEdit), "Index of");
    EXPECT_EQ(page.GetDlgItemText(kIndexParentEdit), "Up");
    // One group for the whole page: a click clears the others, and the page checks them again.
    Click(page, kWindowRadio);
    EXPECT_TRUE(Checked(page, kWindowRadio));
    EXPECT_FALSE(Checked(page, kTrayRadio));
    EXPECT_TRUE(Checked(page, kEnglishRadio));
    EXPECT_TRUE(Checked(page, kSortNameRadio));
    Click(page, kJapaneseRadio);
    EXPECT_TRUE(Checked(page, kJapaneseRadio));
    EXPECT_TRUE(Checked(page, kWindowRadio));
    EXPECT_TRUE(Checked(page, kSortNameRadio));
    Click(page, kEnglishRadio);
    Click(page, kTrayRadio);
    // Nothing differs now: OK asks nothing.
  });
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(AppearancePageTest, TheFirstDifferenceAsksAndEveryChangeIsStored) {
  OnPage([&](httpOptAppear& page, shell::Settings&) {
    dynamic_cast<THotKey&>(*page.GetDlgItem(kHotKeyControl)).UserSetHotKey(0x0354);  // Ctrl+Shift+T
    Click(page, kReverseBox);
    Click(page, kShowConfigBox);
    Type(page, kError404File, "/srv/404.html");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"HotKey changed, and restart server"}));
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P(""), "HotKey"), Dword(0x0354));
  EXPECT_EQ(Get(P("Index"), "Reverse"), Sz("On"));
  EXPECT_EQ(Get(P("Cgi"), "ShowConfig"), Sz("On"));
  EXPECT_EQ(Get(P("Messages"), "404File"), Sz("/srv/404.html"));

  // Each level of the list alone, and Cancel storing nothing.
  const struct {
    int box;
    const char* question;
  } levels[] = {{kIndicatorBox, "Set working on Tray without Indicator, and restart server"},
                {kIndexBox, "Index List Options changed"},
                {kShowServerBox, "Messages Options changed"},
                {kSetNoCacheBox, "CGI/SSI Parameters Option changed"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.question);
    log_.clear();
    OnPage([&](httpOptAppear& page, shell::Settings&) {
      Click(page, level.box);
      backend_.AnswerBox(IDCANCEL);
    });
    EXPECT_EQ(BoxTexts().back(), level.question);
    EXPECT_TRUE(log_.empty());
  }
  EXPECT_EQ(Get(P("NotifyIcon\\Indicator"), ""), Sz("On"));
}

TEST_F(AppearancePageTest, TaskBarStoresBothOffAndTheLanguageKeepsItsTexts) {
  OnPage([&](httpOptAppear& page, shell::Settings&) {
    Click(page, kTaskBarRadio);
    Click(page, kJapaneseRadio);
    Type(page, kIndexTitleEdit, "Listing");
    backend_.AnswerBox(IDOK);
  });
  // The tray question comes first, in English: the language before the change.
  EXPECT_EQ(BoxTexts().back(), "Set working on TaskBar with Indicator, and restart server");
  EXPECT_EQ(Get(P("NotifyIcon"), ""), Sz("Off"));
  EXPECT_EQ(Get(P("NotifyIcon\\Window"), ""), Sz("Off"));
  EXPECT_EQ(Get(P("Language\\English"), ""), Sz("Off"));
  // The title typed on the English page is the English title.
  EXPECT_EQ(Get(P("Index"), "IndexTitle_E"), Sz("Listing"));
  EXPECT_EQ(Get(P("Index"), "IndexTitle_J"), Sz("J-title"));

  // After the restart the page shows the Japanese pair, and a language change asks in Japanese.
  OnPage([&](httpOptAppear& page, shell::Settings&) {
    EXPECT_TRUE(Checked(page, kTaskBarRadio));
    EXPECT_TRUE(Checked(page, kJapaneseRadio));
    EXPECT_EQ(page.GetDlgItemText(kIndexTitleEdit), "J-title");
    EXPECT_EQ(page.GetDlgItemText(kIndexParentEdit), "J-up");
    Click(page, kEnglishRadio);
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_EQ(BoxTexts().back(), cp932::AnsiFromUtf8("言語を英語に変更して、サーバを再起動します"));
}

TEST_F(AppearancePageTest, GetHostnameAppliesAtOnceAndBuildsAFreshApplication) {
  for (int box : {kGetHostnameBox, kShowIconBox}) {
    SCOPED_TRACE(box);
    log_.clear();
    const int status = OnPage(
        [&](httpOptAppear& page, shell::Settings&) {
          backend_.AnswerBox(IDOK);
          Click(page, box);
        },
        false,
        {[&](shell::httpApp& app) {
          EXPECT_EQ(app.Restarted, 1);
          shelltest::Finish(app, 0);
        }});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log_, (Log{"stop"}));  // no start: the fresh application starts the server
  }
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Startup Options changed",
                                                  "Set to hide Icon/Window, and restart server"}));
  EXPECT_EQ(Get(P("Startup"), "GetHostname"), Sz("On"));
  EXPECT_EQ(Get(P("NotifyIcon"), "Show"), Sz("Off"));
}

}  // namespace
}  // namespace optionstest
