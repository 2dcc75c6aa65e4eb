// The SOCKS page on a running program (headless): the password rule ("*" kept, anything else a
// 13-character DES hash with its salt in front, an untouched box in Edit keeping the stored
// hash), addresses typed on lines stored joined, Edit then Cancel changing nothing, every user
// deleted (Count 0, the named values gone), numbers that are no numbers, a long log path cut,
// and an unchanged Apply.
#include <gtest/gtest.h>

#include "access_page_fixture.h"
#include "options/access/socks_page.h"
#include "platform/owl/headless/ui_driver.h"
#include "shell/auth_rows.h"
#include "shell/sdi_dec_frame.h"

namespace optionstest {
namespace {

using namespace options_access;
using owl::headless::Click;
using owl::headless::ClickRow;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

class SocksPageTest : public AccessPageTest {
 protected:
  void SetUp() override {
    AccessPageTest::SetUp();
    Put(P("Socks"), "Count", Dword(1));
    Put(P("Socks\\Users"), "ann", Sz(shell::HashPassword("annpass")));
    Put(P("Socks\\Hosts"), "ann", Sz("127.0.0.1, 10.*.*.*"));
  }
  void OnSocks(const std::function<void(httpOptSocks&, shell::Settings&)>& script) {
    OnPage<httpOptSocks>(kSocksPage + 1, script);
  }
  // The next user dialog: name, password (typed only when given) and addresses, then OK.
  void AnswerUser(const std::string& name, const std::optional<std::string>& password, const std::string& hosts) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kEntryUserName, name);
      if (password) Type(dialog, kEntryPassword, *password);
      Type(dialog, kEntryAddresses, hosts);
      Click(dialog, IDOK);
    });
  }
};

TEST_F(SocksPageTest, PasswordsAreHashedOnlyWhenTyped) {
  std::string annHash;
  OnSocks([&](httpOptSocks& page, shell::Settings& s) {
    annHash = s.SocksPasswords.at(0);
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(kSocksList));
    EXPECT_EQ(list.GetColumn(2).Text, "IP Addresses");
    EXPECT_EQ(list.GetItemText(0, 0), "ann");
    EXPECT_EQ(list.GetItemText(0, 1), annHash);
    // "*" stays "*"; an empty password is hashed like any other.
    AnswerUser("any", "*", "127.0.0.1");
    Click(page, kSocksAdd);
    ClickRow(page, kSocksList, 1);
    AnswerUser("bob", "", "192.168.1.*\r\n127.0.0.1");
    Click(page, kSocksAdd);
    // Edit without touching the password keeps ann's hash; Edit then Cancel changes nothing.
    ClickRow(page, kSocksList, 0);
    backend_.ScriptModal([&](TWindow& dialog) {
      EXPECT_EQ(dialog.GetDlgItemText(kEntryPassword), annHash);
      EXPECT_EQ(dialog.GetDlgItemText(kEntryAddresses), "127.0.0.1\r\n10.*.*.*");
      Type(dialog, kEntryUserName, "anna");
      Click(dialog, IDOK);
    });
    Click(page, kSocksEdit);
    ClickRow(page, kSocksList, 0);
    backend_.ScriptModal([](TWindow& dialog) { Click(dialog, IDCANCEL); });
    Click(page, kSocksEdit);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "SOCKS options will be changed, and restart server...");
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("Socks"), "Count"), Dword(3));
  EXPECT_EQ(shelltest::ValueNames(P("Socks\\Users")), (std::vector<std::string>{"bob", "any", "anna"}));
  EXPECT_EQ(Get(P("Socks\\Users"), "anna"), Sz(annHash));
  EXPECT_EQ(Get(P("Socks\\Users"), "any"), Sz("*"));
  EXPECT_EQ(Get(P("Socks\\Hosts"), "anna"), Sz("127.0.0.1, 10.*.*.*"));
  EXPECT_EQ(Get(P("Socks\\Hosts"), "bob"), Sz("192.168.1.*, 127.0.0.1"));
  const std::string bobHash = Get(P("Socks\\Users"), "bob")->bytes;
  ASSERT_EQ(bobHash.size(), 13u);
  EXPECT_TRUE(shell::CheckPassword("", bobHash));
  EXPECT_TRUE(shell::CheckPassword("annpass", annHash));
  // The next start reads the users back in the same order.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.SocksUsers, (std::vector<std::string>{"bob", "any", "anna"}));
              EXPECT_EQ(s.SocksHosts.at(2), "127.0.0.1, 10.*.*.*");
            }),
            0);
}

TEST_F(SocksPageTest, EveryUserDeletedAndNumbersAndTheLogPath) {
  OnSocks([&](httpOptSocks& page, shell::Settings&) {
    ClickRow(page, kSocksList, 0);
    Click(page, kSocksDelete);
    EXPECT_TRUE(page.WorkingUsers().empty());
    Type(page, kSocksPortEdit, "x");
    Type(page, kSocksTimeoutEdit, "60s");
    Type(page, kSocksLogEdit, std::string(300, 'l'));
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(Get(P("Socks"), "Count"), Dword(0));
  EXPECT_EQ(shelltest::ValueNames(P("Socks\\Users")), std::vector<std::string>{});
  EXPECT_EQ(shelltest::ValueNames(P("Socks\\Hosts")), std::vector<std::string>{});
  EXPECT_EQ(Get(P("Socks"), "Port"), Sz("0"));
  EXPECT_EQ(Get(P("Socks"), "Timeout"), Sz("60"));
  EXPECT_EQ(Get(P("LogPath"), "Socks"), Sz(std::string(255, 'l')));
}

TEST_F(SocksPageTest, TheSwitchAloneAsksAndAnUnchangedApplyAsksNothing) {
  OnSocks([&](httpOptSocks& page, shell::Settings&) {
    Click(page, kSocksServerBox);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(Get(P("Socks"), "Server"), Sz("On"));
  EXPECT_EQ(Get(P("Socks\\Users"), "ann")->bytes.size(), 13u);
  ExpectUnchangedApplyLeavesTheStore<httpOptSocks>(kSocksPage + 1);
}

}  // namespace
}  // namespace optionstest
