// The Virtual Host page with the General and Aliases pages on one sheet (headless): the working
// hosts the three share, the host dialog and its document-root test, the hosts' Apply with its
// server calls and the VirtualHost keys it leaves, the switch that turns virtual hosts off for a
// fresh application, and the Aliases page's Apply of one host while the server runs: into the host
// it was copied from only, its keys made when missing, its edits kept through a change of host and
// a click in the host list; and all three with no host at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "options/server/alias_page.h"
#include "options/server/general_page.h"
#include "options/server/vhost_page.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/headless/ui_driver.h"
#include "server/url_mapping.h"
#include "server_pages.h"
#include "shell/http_app.h"
#include "shell/registry_key.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"
#include "shell/vhost.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Choose;
using owl::headless::Click;
using owl::headless::ClickRow;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::KeyExists;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

struct Pages {
  Recording<httpOptions>* general;
  Recording<httpOptAlias>* aliases;
  Recording<httpOptVHost>* vhosts;
};

class VHostPageTest : public ServerPagesTest {
 protected:
  void SetUp() override {
    ServerPagesTest::SetUp();
    for (const char* folder : {"a", "b", "c", "docs", "pics", "new"}) std::filesystem::create_directories(Path(folder));
    Put(P("VirtualHost"), "UseVirtualHost", Sz("On"));
    Put(P("VirtualHost"), "Count", Dword(2));
    WriteHost(0, "a.test", 8000, Path("a"), "index.html", " /docs", Path("docs"));
    WriteHost(1, "b.test", 8001, Path("b"), "home.html", " /pics", Path("pics"));
  }
  void WriteHost(int n, const std::string& name, DWORD port, const std::string& root, const std::string& index,
                 const std::string& alias, const std::string& folder) {
    shell::VHost host(name, "*.*.*.*", port, root, 1);
    host.SetIndex(index);
    host.SetUserDir("/~", "public_html");
    host.SetAliases({alias}, {folder});
    host.SetCgiAliases({" /cgi-bin"}, {root + "/cgi"});
    host.WriteRegistry("default", n, KEY_ALL_ACCESS);
  }

  // The three pages on one sheet in the sheet's order; `script` runs once the sheet shows.
  void OnSheet(const std::function<void(Pages&, shell::Settings&)>& script, int button = PSBTN_OK) {
    EXPECT_EQ(RunPass([&](shell::httpApp& app) { Sheet(app, script, button); }), 0);
  }
  void Sheet(shell::httpApp& app, const std::function<void(Pages&, shell::Settings&)>& script, int button) {
    Pages pages{};
    RunSheet(
        app,
        [&](TPropertySheet& sheet) {
          pages.general = new Recording<httpOptions>(&sheet, kGeneralPage + 1, log_);
          pages.aliases = new Recording<httpOptAlias>(&sheet, kAliasPage + 1, log_);
          pages.vhosts = new Recording<httpOptVHost>(&sheet, kVHostPage + 1, log_);
        },
        backend_, [&] { script(pages, pages.general->settings()); }, button);
  }
  // A person's input reaches the page shown: its tab first.
  template <class Page>
  static Page& Shown(Page* page) {
    page->GetSheet()->SelectPage(*page);
    return *page;
  }
  static std::vector<std::string> ComboItems(const TWindow& page, int id) {
    auto& combo = dynamic_cast<TComboBox&>(*page.GetDlgItem(id));
    std::vector<std::string> items;
    for (int i = 0; i < combo.GetCount(); ++i) items.push_back(combo.GetString(i));
    return items;
  }
  // The next alias dialog: fills it and presses OK.
  void AnswerAlias(const std::string& path, const std::string& folder) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kEntryPath, path);
      Type(dialog, kEntryFolder, folder);
      Click(dialog, IDOK);
    });
  }
  // The next host dialog: fills it and presses OK.
  void AnswerHost(const std::string& name, const std::string& port, const std::string& root, bool use = true) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kHostName, name);
      Type(dialog, kHostAddress, "*.*.*.*");
      Type(dialog, kHostPort, port);
      Type(dialog, kHostRoot, root);
      if (!use) Click(dialog, kHostUse);
      Click(dialog, IDOK);
    });
  }
  static std::string H(int n, const char* sub = "") { return P("VirtualHost\\" + std::to_string(n) + sub); }
};

TEST_F(VHostPageTest, ThePagesShareTheWorkingHostsAndKeepEditsThroughAChangeOfHost) {
  OnSheet(
      [&](Pages& p, shell::Settings&) {
        EXPECT_EQ(Rows(*p.vhosts, kVHostPane, 4),
                  "b.test=*.*.*.*=8001=" + Path("b") + "+;a.test=*.*.*.*=8000=" + Path("a") + "+;");
        // The last host is shown on the other two pages, the top row first in their combos.
        EXPECT_EQ(ComboItems(*p.general, kGeneralHostCombo), (std::vector<std::string>{"b.test", "a.test"}));
        EXPECT_TRUE(p.general->GetDlgItem(kGeneralHostCombo)->IsWindowEnabled());
        EXPECT_EQ(p.general->GetDlgItemText(kRootEdit), Path("b"));
        EXPECT_EQ(p.general->GetDlgItemText(kIndexEdit), "home.html");
        EXPECT_EQ(ComboItems(*p.aliases, kHostCombo), (std::vector<std::string>{"b.test", "a.test"}));
        EXPECT_EQ(Rows(*p.aliases, kAliasPane), "/pics=" + Path("pics") + "+;");
        EXPECT_EQ(Rows(*p.aliases, kImplicitPane).substr(Rows(*p.aliases, kImplicitPane).find(";/")),
                  ";/=" + Path("b") + "+;");

        // Host a: its lists; an alias added there survives a -> b -> a.
        Choose(Shown(p.aliases), kHostCombo, 1);
        EXPECT_EQ(Rows(*p.aliases, kAliasPane), "/docs=" + Path("docs") + "+;");
        AnswerAlias("/new", Path("new"));
        Click(Shown(p.aliases), kAliasAdd);
        Choose(Shown(p.aliases), kHostCombo, 0);
        EXPECT_EQ(Rows(*p.aliases, kAliasPane), "/pics=" + Path("pics") + "+;");
        Choose(Shown(p.aliases), kHostCombo, 1);
        EXPECT_EQ(Rows(*p.aliases, kAliasPane), "/docs=" + Path("docs") + "+;/new=" + Path("new") + "+;");
        // ... and a click in the host list, which refreshes the other pages.
        AnswerAlias("/more", Path("new"));
        Click(Shown(p.aliases), kAliasAdd);
        ClickRow(Shown(p.vhosts), kVHostPane, 0);
        EXPECT_EQ(Rows(*p.aliases, kAliasPane),
                  "/docs=" + Path("docs") + "+;/more=" + Path("new") + "+;/new=" + Path("new") + "+;");
        EXPECT_EQ(p.aliases->CurrentHost(), p.vhosts->Host(0));
        // The General page stores its fields into its host as they are typed.
        Type(Shown(p.general), kIndexEdit, "start.html");
        EXPECT_EQ(p.vhosts->Host(1)->Index, "start.html");
      },
      PSBTN_CANCEL);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(VHostPageTest, AliasesApplyIntoTheHostTheyCameFromWhileTheServerRuns) {
  OnSheet([&](Pages& p, shell::Settings& s) {
    // An alias for b, then a host added before b in the array: b's index moves from 1 to 2.
    AnswerAlias("/new", Path("new"));
    Click(Shown(p.aliases), kAliasAdd);
    AnswerHost("c.test", "8002", Path("c"));
    Click(Shown(p.vhosts), kVHostAdd);
    ASSERT_EQ(p.vhosts->HostCount(), 3);
    EXPECT_EQ(p.vhosts->Host(1)->Name, "c.test");
    EXPECT_EQ(p.aliases->CurrentHost()->Name, "b.test");
    // The aliases reach the running host b at once, into its Alias key made anew (gone since the
    // start); the hosts' question is cancelled.
    ASSERT_EQ(shell::DeleteRegKey(H(1, "\\Alias"), KEY_ALL_ACCESS), ERROR_SUCCESS);
    backend_.AnswerBox(IDOK);
    backend_.AnswerBox(IDCANCEL);
    p.aliases->ApplyChanges();
    std::string path;
    server::MapUrlToPath("/new/x.html", path, nullptr, s, 1);
    EXPECT_EQ(path, Path("new") + "/x.html");
    p.vhosts->ApplyChanges();
    ASSERT_EQ(s.VirtualHosts.size(), 2u);
    EXPECT_EQ(s.VirtualHosts[0]->AliasNames, (std::vector<std::string>{" /docs"}));
    EXPECT_EQ(s.VirtualHosts[1]->AliasNames, (std::vector<std::string>{" /new", " /pics"}));
  }, PSBTN_CANCEL);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Changing Alias(es)", "Changing VirtualHost(s) and restart server..."}));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Get(H(1, "\\Alias"), "Count"), Dword(2));
  EXPECT_EQ(Get(H(1, "\\Alias"), " /new"), Sz(Path("new")));
  EXPECT_EQ(Get(H(0, "\\Alias"), "Count"), Dword(1));
  EXPECT_FALSE(KeyExists(H(2)));
  EXPECT_EQ(Get(P("VirtualHost"), "Count"), Dword(2));
}

TEST_F(VHostPageTest, HostsApplyRestartsTheServerAndLeavesNoStaleKeys) {
  OnSheet([&](Pages& p, shell::Settings&) {
    // A root that does not exist keeps the dialog open; the new host takes the top host's
    // settings and its own switch.
    backend_.ScriptModal([&](TWindow& dialog) {
      Type(dialog, kHostName, "c.test:81");
      Type(dialog, kHostPort, "8002");
      Type(dialog, kHostRoot, Path("nowhere"));
      Click(dialog, kHostUse);
      Click(dialog, IDOK);
      EXPECT_TRUE(dialog.GetHandle() != nullptr);
      Type(dialog, kHostRoot, Path("c"));
      Click(dialog, IDOK);
    });
    backend_.AnswerBox(IDOK);  // the box of the missing root
    Click(Shown(p.vhosts), kVHostAdd);
    EXPECT_EQ(Rows(*p.vhosts, kVHostPane, 4).substr(0, 8), "b.test=*");
    const shell::VHost& added = *p.vhosts->Host(1);
    EXPECT_EQ(added.Name, "c.test");
    EXPECT_EQ(added.Index, "home.html");
    EXPECT_EQ(added.AliasNames, (std::vector<std::string>{" /pics"}));
    EXPECT_EQ(added.Valid, 0);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Directory " + Path("nowhere") + " NOT Found",
                                                  "Changing VirtualHost(s) and restart server..."}));
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("VirtualHost"), "Count"), Dword(3));
  EXPECT_EQ(Get(H(1), "Name"), Sz("c.test"));
  EXPECT_EQ(Get(H(1), "Valid"), Sz("Off"));
  EXPECT_EQ(Get(H(1), "Index"), Sz("home.html"));
  EXPECT_EQ(Get(H(2), "Name"), Sz("b.test"));

  // Removing hosts: the last one stays; the other pages show the host that is left.
  log_.clear();
  OnSheet([&](Pages& p, shell::Settings&) {
    for (int i = 0; i < 3; ++i) {
      ClickRow(Shown(p.vhosts), kVHostPane, 0);
      Click(Shown(p.vhosts), kVHostDelete);
    }
    EXPECT_EQ(p.vhosts->HostCount(), 1);
    EXPECT_EQ(ComboItems(*p.general, kGeneralHostCombo), (std::vector<std::string>{"a.test"}));
    EXPECT_EQ(p.general->GetDlgItemText(kRootEdit), Path("a"));
    EXPECT_EQ(Rows(*p.aliases, kAliasPane), "/docs=" + Path("docs") + "+;");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("VirtualHost"), "Count"), Dword(1));
  EXPECT_EQ(Get(H(0), "Name"), Sz("a.test"));
  EXPECT_FALSE(KeyExists(H(1)));
  EXPECT_FALSE(KeyExists(H(2)));
}

TEST_F(VHostPageTest, AHostsBoxAndItsEditKeepItsOtherSettings) {
  OnSheet([&](Pages& p, shell::Settings&) {
    // b's box off; a's port edited in its dialog, which shows a's values.
    ClickRow(Shown(p.vhosts), kVHostPane, 0, 5);
    ClickRow(Shown(p.vhosts), kVHostPane, 1);
    backend_.ScriptModal([&](TWindow& dialog) {
      EXPECT_EQ(dialog.GetDlgItemText(kHostName), "a.test");
      EXPECT_EQ(dialog.GetDlgItemText(kHostPort), "8000");
      EXPECT_EQ(dialog.IsDlgButtonChecked(kHostUse), BST_CHECKED);
      Type(dialog, kHostPort, "9000");
      Click(dialog, IDOK);
    });
    Click(Shown(p.vhosts), kVHostEdit);
    EXPECT_EQ(Rows(*p.vhosts, kVHostPane, 3), "b.test=*.*.*.*=8001-;a.test=*.*.*.*=9000+;");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Changing VirtualHost(s) and restart server..."}));
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(H(1), "Valid"), Sz("Off"));
  EXPECT_EQ(Get(H(0), "Port"), Dword(9000));
  EXPECT_EQ(Get(H(0), "Index"), Sz("index.html"));
  EXPECT_EQ(Get(H(0, "\\Alias"), " /docs"), Sz(Path("docs")));
}

TEST_F(VHostPageTest, EitherPagesBoxTurnsVirtualHostsOffForAFreshApplication) {
  const struct {
    bool onGeneralPage;
    std::vector<std::string> boxes;
  } cases[] = {
      {false, {"Turn off Virtual Host and restart server..."}},
      {true, {"Quit VirtualHost(s)", "DocumentRoot will be changed to /srv/main for PORT 8080, and restart server..."}},
  };
  Put(P("DocumentRoot"), "", Sz("/srv/main"));
  Put(P("ServerPort"), "", Sz("8080"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onGeneralPage);
    Put(P("VirtualHost"), "UseVirtualHost", Sz("On"));
    log_.clear();
    const std::size_t before = backend_.Boxes().size();
    const int status = Run({}, {[&](shell::httpApp& app) {
                                  Sheet(
                                      app,
                                      [&](Pages& p, shell::Settings&) {
                                        for (std::size_t i = 0; i < c.boxes.size(); ++i) backend_.AnswerBox(IDOK);
                                        if (c.onGeneralPage) {
                                          Click(Shown(p.general), kVirtualHostBox);
                                        } else {
                                          Click(Shown(p.vhosts), kVHostBox);
                                        }
                                      },
                                      0);
                                },
                                [&](shell::httpApp& app) {
                                  const shell::Settings& s =
                                      dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
                                  EXPECT_EQ(s.UseVirtualHost, 0);
                                  shelltest::Finish(app, 0);
                                }});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(passesRun_, 2u);
    std::vector<std::string> shown;
    for (std::size_t i = before; i < backend_.Boxes().size(); ++i) shown.push_back(backend_.Boxes()[i].text);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_EQ(log_, (Log{"stop"}));
    EXPECT_EQ(Get(P("VirtualHost"), "UseVirtualHost"), Sz("Off"));
  }
}

TEST_F(VHostPageTest, AnUnchangedApplyOfTheThreePagesAsksNothingAndLeavesTheStoreAsItWas) {
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  OnSheet([](Pages&, shell::Settings&) {});
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(StoreBytes() == before);
}

TEST_F(VHostPageTest, WithoutAnyHostThePagesShowNoneAndANewHostTakesTheMainHostsSettings) {
  Put(P("VirtualHost"), "Count", Dword(0));
  OnSheet([&](Pages& p, shell::Settings& s) {
    EXPECT_EQ(p.vhosts->HostCount(), 0);
    EXPECT_TRUE(ComboItems(*p.general, kGeneralHostCombo).empty());
    EXPECT_TRUE(ComboItems(*p.aliases, kHostCombo).empty());
    EXPECT_EQ(Rows(*p.aliases, kAliasPane), "");
    EXPECT_EQ(p.aliases->CurrentHost(), nullptr);
    AnswerHost("c.test", "8002", Path("c"));
    Click(Shown(p.vhosts), kVHostAdd);
    ASSERT_EQ(p.vhosts->HostCount(), 1);
    EXPECT_EQ(p.vhosts->Host(0)->Index, s.IndexDefault);
    EXPECT_EQ(p.vhosts->Host(0)->UserName, s.UserName);
    EXPECT_EQ(ComboItems(*p.aliases, kHostCombo), (std::vector<std::string>{"c.test"}));
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Changing VirtualHost(s) and restart server..."}));
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("VirtualHost"), "Count"), Dword(1));
  EXPECT_EQ(Get(H(0), "Name"), Sz("c.test"));
}

}  // namespace
}  // namespace optionstest
