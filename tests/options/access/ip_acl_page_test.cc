// The Access Control page on a running program (headless): what setup shows, the rule dialog's
// lines and ", ", the last rule kept, the one question and what its OK stores and writes (rule
// keys created, keys past the count left, the simultaneous-download limits, numbers that are no
// numbers), rules of every address form stored, read back and obeyed, and an unchanged Apply.
#include <gtest/gtest.h>

#include "options/access/ip_acl_page.h"
#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "server/access_control.h"
#include "shell/http_app.h"
#include "shell/ip_accs.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_access;
using owl::headless::Click;
using owl::headless::ClickRow;
using owl::headless::DoubleClickRow;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

void PutRule(int i, const char* valid, const char* path, const char* allow, const char* deny) {
  const std::string key = P("ACL\\IP\\" + std::to_string(i));
  Put(key, "Valid", Sz(valid));
  Put(key, "Path", Sz(path));
  Put(key, "AllowIP", Sz(allow));
  Put(key, "DenyIP", Sz(deny));
}

class IPAclPageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    Put(P("ACL"), "IPACL", Sz("Off"));
    Put(P("ACL"), "Count", Dword(2));
    PutRule(0, "On", "/", "*.*.*.*", "");
    PutRule(1, "Off", "/private", "127.0.0.1, 10.*.*.*", "10.0.0.9");
  }

  void OnPage(const std::function<void(httpOptIPAcl&, shell::Settings&)>& script) {
    ShowPage<httpOptIPAcl>(kIPAclPage + 1, script);
  }
  void AnswerRule(const std::string& path, const std::string& allow, const std::string& deny, bool valid = true) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kRulePath, path);
      Type(dialog, kRuleAllow, allow);
      Type(dialog, kRuleDeny, deny);
      if ((dialog.IsDlgButtonChecked(kRuleValid) == BST_CHECKED) != valid) Click(dialog, kRuleValid);
      Click(dialog, IDOK);
    });
  }
  static std::string Rows(TWindow& page) {
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(kRulePane));
    std::string rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      rows += list.GetItemText(r, 0) + "|" + list.GetItemText(r, 1) + "|" + list.GetItemText(r, 2) +
              (STATEIMAGEMASKTOINDEX(list.GetItemState(r, LVIS_STATEIMAGEMASK)) == 2 ? "+" : "-") + ";";
    }
    return rows;
  }
};

TEST_F(IPAclPageTest, SetupShowsTheRulesAndTheLimitsAndTheLastRuleStays) {
  Put(P("ACL\\Simultaneous"), "Max", Dword(4));
  Put(P("ACL\\Simultaneous"), "Extension", Sz("zip, iso"));
  OnPage([&](httpOptIPAcl& page, shell::Settings&) {
    // The last rule on top, each with its box.
    EXPECT_EQ(Rows(page), "/private|127.0.0.1, 10.*.*.*|10.0.0.9-;/|*.*.*.*|+;");
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(kRulePane));
    EXPECT_EQ(list.GetColumn(1).Text, "Allow IP");
    EXPECT_EQ(list.GetColumn(2).Width, 120);
    EXPECT_FALSE(page.GetDlgItem(kRuleEdit)->IsWindowEnabled());
    EXPECT_EQ(page.GetDlgItemText(kSimultaneousMax), "4");
    EXPECT_EQ(page.GetDlgItemText(kSimultaneousExtension), "zip, iso");
    // The Edit dialog shows the patterns one per line.
    std::string allow;
    backend_.ScriptModal([&](TWindow& dialog) {
      allow = dialog.GetDlgItemText(kRuleAllow);
      EXPECT_NE(dialog.IsDlgButtonChecked(kRuleValid), BST_CHECKED);
      Click(dialog, IDCANCEL);
    });
    DoubleClickRow(page, kRulePane, 0);
    EXPECT_EQ(allow, "127.0.0.1\r\n10.*.*.*");
    for (int i = 0; i < 3; ++i) {
      ClickRow(page, kRulePane, 0);
      Click(page, kRuleDelete);
    }
    EXPECT_EQ(Rows(page), "/|*.*.*.*|+;");
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing option(s), and restart server...");
  // One rule left: Count lowered, the removed rule's key still there.
  EXPECT_EQ(Get(P("ACL"), "Count"), Dword(1));
  EXPECT_EQ(Get(P("ACL\\IP\\1"), "Path"), Sz("/private"));
}

TEST_F(IPAclPageTest, ApplyStoresTheRulesAndTheLimitsAndCreatesMissingKeys) {
  OnPage([&](httpOptIPAcl& page, shell::Settings& s) {
    Click(page, kIPAclSwitch);
    // Two lines become ", "; the new rule goes below the selected row, before its rule in the
    // array, since the last rule is shown first.
    ClickRow(page, kRulePane, 1);
    AnswerRule("/secret", "192.168.0.0/24\r\n10.0.0.0/255.0.0.0", "10.0.0.1-10.0.0.9\r\n*.example.com");
    Click(page, kRuleAdd);
    // A click on the first rule's box turns it off.
    ClickRow(page, kRulePane, 1, 5);
    Click(page, kSimultaneousControl);
    Type(page, kSimultaneousMax, "abc");
    Type(page, kSimultaneousExtension, "iso, img");
    Type(page, kSimultaneousMinSize, "512");
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.ACLCount, 3u);
    EXPECT_EQ(Rows(page), "/private|127.0.0.1, 10.*.*.*|10.0.0.9-;/|*.*.*.*|-;/secret|192.168.0.0/24, "
                          "10.0.0.0/255.0.0.0|10.0.0.1-10.0.0.9, *.example.com+;");
    EXPECT_EQ(s.IPRules[1]->Valid, 0);
    EXPECT_EQ(s.SimultaneousMax, 0u);
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_EQ(Get(P("ACL"), "IPACL"), Sz("On"));
  EXPECT_EQ(Get(P("ACL"), "Count"), Dword(3));
  EXPECT_EQ(Get(P("ACL\\IP\\0"), "Valid"), Sz("On"));
  EXPECT_EQ(Get(P("ACL\\IP\\0"), "Path"), Sz("/secret"));
  EXPECT_EQ(Get(P("ACL\\IP\\0"), "AllowIP"), Sz("192.168.0.0/24, 10.0.0.0/255.0.0.0"));
  EXPECT_EQ(Get(P("ACL\\IP\\0"), "DenyIP"), Sz("10.0.0.1-10.0.0.9, *.example.com"));
  EXPECT_EQ(Get(P("ACL\\IP\\1"), "Valid"), Sz("Off"));
  EXPECT_EQ(Get(P("ACL\\IP\\1"), "Path"), Sz("/"));
  EXPECT_EQ(Get(P("ACL\\IP\\2"), "Path"), Sz("/private"));
  EXPECT_EQ(Get(P("ACL\\Simultaneous"), "Control"), Sz("On"));
  EXPECT_EQ(Get(P("ACL\\Simultaneous"), "Max"), Dword(0));
  EXPECT_EQ(Get(P("ACL\\Simultaneous"), "Extension"), Sz("iso, img"));
  EXPECT_EQ(Get(P("ACL\\Simultaneous"), "MinSize"), Dword(512));

  // Read back by the next start, and obeyed: each address form of the allowed and denied lists.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              ASSERT_EQ(s.IPRules.size(), 3u);
              EXPECT_EQ(s.IPRules[0]->AllowIP, "192.168.0.0/24, 10.0.0.0/255.0.0.0");
              EXPECT_EQ(s.IPRules[0]->DenyIP, "10.0.0.1-10.0.0.9, *.example.com");
              EXPECT_EQ(s.IPRules[1]->Valid, 0);
              EXPECT_EQ(s.IPACL, 1);
              const struct {
                const char* address;
                const char* host;
                bool allowed;
              } clients[] = {
                  {"192.168.0.7", "", true},       {"192.168.1.7", "", false},
                  {"10.200.0.1", "", true},        {"10.0.0.5", "", false},
                  {"10.1.2.3", "a.example.com", false},
              };
              for (const auto& c : clients) {
                EXPECT_EQ(server::FindAccessRule(s, "/secret/x", c.address, c.host, false), c.allowed) << c.address;
              }
            }),
            0);
}

TEST_F(IPAclPageTest, AnUnchangedApplyAsksNothingAndLeavesTheStoreAsItWas) {
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  const std::size_t boxes = backend_.Boxes().size();
  OnPage([&](httpOptIPAcl& page, shell::Settings&) {
    // A rule edited to what it was, a number typed as it stood.
    backend_.ScriptModal([](TWindow& dialog) { Click(dialog, IDOK); });
    ClickRow(page, kRulePane, 0);
    Click(page, kRuleEdit);
    Type(page, kSimultaneousMax, page.GetDlgItemText(kSimultaneousMax));
  });
  EXPECT_EQ(backend_.Boxes().size(), boxes);
  EXPECT_TRUE(StoreBytes() == before);
}

}  // namespace
}  // namespace optionstest
