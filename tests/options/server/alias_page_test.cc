// The Aliases page on a running program (headless, single host): what setup shows, the entry
// dialog and the panes' rules (state character from the switch, the last CGI alias kept, the
// implicit pane read only), the three Apply paths with their questions, the registry layout
// after Apply (CGI aliases in "name", "name1"..., their switches and their folders in Aliases),
// an unchanged Apply that leaves the store byte for byte, and the live lists the URL mapping
// reads after Apply.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "options/server/alias_page.h"
#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "server/url_mapping.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Click;
using owl::headless::ClickRow;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

class AliasPageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    // Two aliases (the second off) and two CGI aliases (the first on, the second off).
    Put(P("Alias"), "Count", Dword(2));
    Put(P("Alias"), " /docs", Sz("/srv/docs"));
    Put(P("Alias"), "#/old", Sz("/srv/old"));
    Put(P("CGI\\Alias"), "Count", Dword(2));
    Put(P("CGI\\Alias"), "name", Sz("/bin2"));
    Put(P("CGI\\Alias"), "name1", Sz("/cgi-bin"));
    Put(P("CGI\\Alias"), "", Sz("On"));
    Put(P("CGI\\Alias"), "1", Sz("Off"));
    Put(P("Aliases"), "/cgi-bin", Sz("/srv/cgi"));
    Put(P("Aliases"), "/bin2", Sz("/srv/bin2"));
    Put(P("DocumentRoot"), "", Sz("/srv/www"));
  }

  // Runs `script` on the shown page, then presses OK (the sheet applies) unless the script
  // closed the sheet itself.
  void OnPage(const std::function<void(httpOptAlias&, shell::Settings&)>& script) {
    EXPECT_EQ(RunPass([&](shell::httpApp& app) {
                auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
                auto* page = new httpOptAlias(sheet, kAliasPage + 1);
                shell::Settings& s = page->settings();
                backend_.ScriptModal([&](TWindow&) {
                  script(*page, s);
                  sheet->UserPressButton(PSBTN_OK);
                });
                sheet->Execute();
                delete sheet;
              }),
              0);
  }
  // The next entry dialog: fills it and presses OK.
  void AnswerEntry(const std::string& path, const std::string& folder, bool use) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kEntryPath, path);
      Type(dialog, kEntryFolder, folder);
      if ((dialog.IsDlgButtonChecked(kEntryUse) == BST_CHECKED) != use) Click(dialog, kEntryUse);
      Click(dialog, IDOK);
    });
  }
  static std::string Rows(const TWindow& page, int pane) {
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(pane));
    std::string rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      rows += list.GetItemText(r, 0) + "=" + list.GetItemText(r, 1) +
              (STATEIMAGEMASKTOINDEX(list.GetItemState(r, LVIS_STATEIMAGEMASK)) == 2 ? "+" : "-") + ";";
    }
    return rows;
  }
  std::string StoreBytes() const {
    std::ifstream in(HklmPath(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

TEST_F(AliasPageTest, SetupShowsTheListsTheImplicitAliasesAndTheSwitch) {
  OnPage([&](httpOptAlias& page, shell::Settings& s) {
    EXPECT_EQ(Rows(page, kAliasPane), "/old=/srv/old-;/docs=/srv/docs+;");
    EXPECT_EQ(Rows(page, kCgiPane), "/bin2=/srv/bin2-;/cgi-bin=/srv/cgi+;");
    EXPECT_EQ(Rows(page, kImplicitPane),
              s.UserName + "=/srv/www/" + s.PublicName + (s.SubHome ? "+" : "-") + ";/=/srv/www+;");
    auto& implicit = dynamic_cast<TListWindow&>(*page.GetDlgItem(kImplicitPane));
    EXPECT_EQ(implicit.GetImageList(TListWindow::State)->GetIconId(0), 2003);
    EXPECT_EQ(implicit.GetColumn(0).Text, "Virtual Path");
    EXPECT_EQ(implicit.GetColumn(1).Width, 220);
    EXPECT_FALSE(page.GetDlgItem(kHostCombo)->IsWindowEnabled());
    EXPECT_EQ(page.IsDlgButtonChecked(kExtHtmBox) == BST_CHECKED, s.ExtAliasHTM != 0);
    // Clicks on the implicit pane change nothing; the last CGI alias cannot be deleted.
    ClickRow(page, kImplicitPane, 1, 5);
    EXPECT_EQ(Rows(page, kImplicitPane).substr(Rows(page, kImplicitPane).find(";/")), ";/=/srv/www+;");
    ClickRow(page, kCgiPane, 0);
    Click(page, kCgiDelete);
    ClickRow(page, kCgiPane, 0);
    Click(page, kCgiDelete);
    EXPECT_EQ(Rows(page, kCgiPane), "/cgi-bin=/srv/cgi+;");
    backend_.AnswerBox(IDCANCEL);
  });
}

TEST_F(AliasPageTest, ApplyReplacesTheListsWhileRunningAndWritesTheirLayout) {
  OnPage([&](httpOptAlias& page, shell::Settings&) {
    // A new alias with its switch off, below /docs; a click on /old's box turns it on.
    ClickRow(page, kAliasPane, 1);
    AnswerEntry("/new", "/srv/new", false);
    Click(page, kAliasAdd);
    EXPECT_EQ(Rows(page, kAliasPane), "/old=/srv/old-;/docs=/srv/docs+;/new=/srv/new-;");
    ClickRow(page, kAliasPane, 0, 5);
    // A third CGI alias below the top row: between the two in the array.
    ClickRow(page, kCgiPane, 0);
    AnswerEntry("/run", "/srv/run", true);
    Click(page, kCgiAdd);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing Alias(es)");
  EXPECT_EQ(Get(P("Alias"), "Count"), Dword(3));
  EXPECT_EQ(shelltest::ValueNames(P("Alias")), (std::vector<std::string>{"Count", "#/new", " /docs", " /old"}));
  EXPECT_EQ(Get(P("Alias"), "#/new"), Sz("/srv/new"));
  EXPECT_EQ(Get(P("CGI\\Alias"), "Count"), Dword(3));
  EXPECT_EQ(Get(P("CGI\\Alias"), "name2"), Sz("/cgi-bin"));
  EXPECT_EQ(Get(P("CGI\\Alias"), "name1"), Sz("/run"));
  EXPECT_EQ(Get(P("CGI\\Alias"), "name"), Sz("/bin2"));
  EXPECT_EQ(Get(P("CGI\\Alias"), ""), Sz("On"));
  EXPECT_EQ(Get(P("CGI\\Alias"), "1"), Sz("On"));
  EXPECT_EQ(Get(P("CGI\\Alias"), "2"), Sz("Off"));
  EXPECT_EQ(Get(P("Aliases"), "/run"), Sz("/srv/run"));
  EXPECT_EQ(Get(P("Aliases"), "/cgi-bin"), Sz("/srv/cgi"));

  // The next start reads back what was applied, and the mapping uses it.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.AliasNames, (std::vector<std::string>{"#/new", " /docs", " /old"}));
              EXPECT_EQ(s.CGIAliasNames, (std::vector<std::string>{"/cgi-bin", "/run", "/bin2"}));
              std::string path;
              server::MapUrlToPath("/old/a.html", path, nullptr, s, -1);
              EXPECT_EQ(path, "/srv/old/a.html");
            }),
            0);
}

TEST_F(AliasPageTest, TheMappingSeesAnAppliedAliasAtOnce) {
  OnPage([&](httpOptAlias& page, shell::Settings& s) {
    std::string path;
    server::MapUrlToPath("/fresh/x.txt", path, nullptr, s, -1);
    EXPECT_EQ(path, "/srv/www/fresh/x.txt");
    AnswerEntry("/fresh", "/srv/fresh", true);
    Click(page, kAliasAdd);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    server::MapUrlToPath("/fresh/x.txt", path, nullptr, s, -1);
    EXPECT_EQ(path, "/srv/fresh/x.txt");
  });
}

TEST_F(AliasPageTest, EmptiedAliasesAndTheHtmSwitchAloneAndCancel) {
  // Every alias deleted: Count 0 and no string values left.
  OnPage([&](httpOptAlias& page, shell::Settings&) {
    for (int i = 0; i < 2; ++i) {
      ClickRow(page, kAliasPane, 0);
      Click(page, kAliasDelete);
    }
    EXPECT_EQ(Rows(page, kAliasPane), "");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(shelltest::ValueNames(P("Alias")), (std::vector<std::string>{"Count"}));
  EXPECT_EQ(Get(P("Alias"), "Count"), Dword(0));

  // Only the .htm switch: its own question, and every key rewritten from the settings.
  Put(P("Aliases"), "/stray", Sz("/nowhere"));
  BYTE htm = 0;
  OnPage([&](httpOptAlias& page, shell::Settings& s) {
    htm = s.ExtAliasHTM;
    Click(page, kExtHtmBox);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "changing extension search");
  EXPECT_EQ(Get(P("ExtAlias"), "HTM"), Sz(htm ? "Off" : "On"));
  EXPECT_FALSE(Get(P("Aliases"), "/stray").has_value());

  // Cancel stores nothing (after a pass whose load completes the store again).
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  OnPage([&](httpOptAlias& page, shell::Settings& s) {
    AnswerEntry("/x", "/srv/x", true);
    Click(page, kAliasAdd);
    backend_.AnswerBox(IDCANCEL);
    page.ApplyChanges();
    EXPECT_EQ(s.AliasCount, 0u);
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_TRUE(StoreBytes() == before);
}

// A Delete lights Apply even when it leaves no row to select: the deleted row's selection goes
// with an item-changed notification, as on every other list page.
TEST_F(AliasPageTest, ADeleteAfterAnApplyLightsApplyAgain) {
  OnPage([&](httpOptAlias& page, shell::Settings& s) {
    auto& sheet = dynamic_cast<TPropertySheet&>(*page.GetParent());
    ClickRow(page, kAliasPane, 0);
    Click(page, kAliasDelete);
    backend_.AnswerBox(IDOK);
    ASSERT_TRUE(sheet.UserPressButton(PSBTN_APPLYNOW));
    EXPECT_EQ(s.AliasCount, 1u);
    EXPECT_FALSE(sheet.IsApplyEnabled());
    Click(page, kAliasDelete);  // the last alias, selected since the first Delete
    EXPECT_EQ(Rows(page, kAliasPane), "");
    EXPECT_TRUE(sheet.IsApplyEnabled());
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(Get(P("Alias"), "Count"), Dword(0));
}

TEST_F(AliasPageTest, AnUnchangedApplyAsksNothingAndLeavesTheStoreAsItWas) {
  // A first pass lets the loader write what it completes.
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  const std::size_t boxes = backend_.Boxes().size();
  OnPage([](httpOptAlias&, shell::Settings&) {});
  EXPECT_EQ(backend_.Boxes().size(), boxes);
  EXPECT_TRUE(StoreBytes() == before);
}

}  // namespace
}  // namespace optionstest
