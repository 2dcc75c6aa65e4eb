// The Proxy page on a running program (headless): what setup shows (the sorted versions, the
// host name in place of an empty pseudonym, the CONNECT list's limit), the question of the first
// area that differs (a table over the nine areas and their order), an Apply that stores every
// area with the restart around the store and writes the registry layout, the host name read back
// as an empty pseudonym, Cancel, and an unchanged Apply that leaves the store as it was.
#include <gtest/gtest.h>

#include "access_page_fixture.h"
#include "options/access/proxy_page.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/headless/ui_driver.h"
#include "server/http_window.h"
#include "shell/sdi_dec_frame.h"

namespace optionstest {
namespace {

using namespace options_access;
using owl::headless::Choose;
using owl::headless::Click;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

// Proxy page tests on top of AccessPageTest, which supplies the page runner, the scripted answers
// in backend_, the stop/start log and the read-only store. Each script works on the live page and
// the program's own Settings, so it can compare what is typed, held in memory and stored.
class ProxyPageTest : public AccessPageTest {
 protected:
  void OnProxy(const std::function<void(httpOptProxy&, shell::Settings&)>& script) {
    OnPage<httpOptProxy>(kProxyPage + 1, script);
  }
};

// Calls ProxyQuestion directly on two value sets, with no page or store involved. The pairs that
// change more than one area fix the order: the switch wins over address and log, the ports over
// the parent proxy, the version over the log.
TEST(ProxyQuestionTest, TheFirstAreaThatDiffersNamesTheQuestion) {
  ProxyValues stored;
  // The three listening ports start equal, so a changed one stands out by its place in the text:
  // ProxySsl at 8443 gives "8080, 8443, 8080".
  stored.ServerPortProxy = stored.ProxySsl = stored.ProxyFtp = 8080;
  stored.PassHttp = 1;
  // All three headers start on, so clearing Via must leave "User-Agent/X-Forwarded-For". A changed
  // pseudonym belongs to the same area and shows all three.
  stored.UserAgent = stored.Via = stored.XForwardedFor = 1;
  stored.ProxyPort = stored.ProxyPortSsl = stored.ProxyPortFtp = 3128;
  stored.HttpVersionProxy = 101;
  stored.ConnectPortSsl = "443, 563";
  stored.FtpUsername = "anonymous";
  stored.FtpPassword = "me@example.jp";
  // Each row changes a copy of the stored values and gives the exact question expected, with an
  // empty string meaning that nothing is asked. The texts are compared whole, including spaces
  // before the dots and the slash that ends the pass list.
  const struct {
    const char* name;
    std::function<void(ProxyValues&)> change;
    const char* question;
  } cases[] = {
      {"nothing", [](ProxyValues&) {}, ""},
      {"switch on", [](ProxyValues& v) { v.ProxyServer = 1; }, "Proxy Server will be turned ON..."},
      {"switch on beats every other area",
       [](ProxyValues& v) { v.ProxyServer = 1, v.ProxyIP = "10.0.0.1", v.ProxyLog = 1; },
       "Proxy Server will be turned ON..."},
      {"address", [](ProxyValues& v) { v.ProxyIP = "10.0.0.1"; },
       "Proxy Server IP Address will be set to 10.0.0.1 ..."},
      {"port and parent: the ports only",
       [](ProxyValues& v) { v.ProxySsl = 8443, v.ExternalProxy = 1, v.ExtProxy = "parent"; },
       "Proxy Port 8080, 8443, 8080, Pass http/ set "},
      {"pass switches", [](ProxyValues& v) { v.PassHttp = 0, v.PassSecurity = v.PassFtp = 1; },
       "Proxy Port 8080, 8080, 8080, Pass Security/ftp/ set "},
      {"headers", [](ProxyValues& v) { v.Via = 0; }, "Proxy Headers User-Agent/X-Forwarded-For set "},
      {"pseudonym", [](ProxyValues& v) { v.Pseudonym = "gate"; }, "Proxy Headers User-Agent/Via/X-Forwarded-For set "},
      {"parent on",
       [](ProxyValues& v) { v.ExternalProxy = 1, v.ExtProxy = "up", v.ExtSslProxy = "sup", v.NoProxy = "127.0.0.1"; },
       "Use External Proxy Server up, port 3128, Security Proxy Server sup, port 3128, FTP Proxy Server , port 3128, "
       "with No-proxy: 127.0.0.1"},
      {"parent off, its address changed", [](ProxyValues& v) { v.ExtFtpProxy = "f"; }, "Not use External Proxy"},
      {"ftp login: stars for the password", [](ProxyValues& v) { v.FtpPassword = "secret"; },
       "FTP Username/Password changed to anonymous, ******"},
      {"connect ports", [](ProxyValues& v) { v.ConnectPortSsl = "443"; }, "SSL Tunneling connect ports set to 443"},
      {"version", [](ProxyValues& v) { v.HttpVersionProxy = 100; }, "HTTP Version for Proxy will be changed to 1.0"},
      {"log path", [](ProxyValues& v) { v.LogPathProxy = "p.log"; }, "Proxy Log options will be changed"},
      {"version beats log", [](ProxyValues& v) { v.HttpVersionProxy = 100, v.ProxyLog = 1; },
       "HTTP Version for Proxy will be changed to 1.0"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps one row's change from reaching the next.
    ProxyValues shown = stored;
    c.change(shown);
    EXPECT_EQ(ProxyQuestion(shown, stored, false), c.question) << c.name;
  }
  // The copy is taken while ProxyServer is still 0, and the stored side is switched on afterwards.
  // The pair then differs in the switch alone, in the direction the table does not cover.
  ProxyValues off = stored;
  stored.ProxyServer = 1;
  EXPECT_EQ(ProxyQuestion(off, stored, false), "Proxy Server will be turned OFF...");
  // With the third argument true the same change must still ask something, but in other words.
  // Only the difference is checked, not the wording.
  EXPECT_FALSE(ProxyQuestion(off, stored, true).empty());
  EXPECT_NE(ProxyQuestion(off, stored, true), ProxyQuestion(off, stored, false));
}

// The values are put in the store before the page is opened, because the page shows the settings
// the program has read from there.
TEST_F(ProxyPageTest, SetupShowsTheSettings) {
  Put(P("Proxy\\Env"), "Pseudonym", Sz(""));
  Put(P("HttpVersion"), "Proxy", Dword(101));
  Put(P("Servers"), "ExtProxy", Sz("parent.example"));
  Put(P("ServerPort"), "Proxy", Sz("8088"));
  OnProxy([&](httpOptProxy& page, shell::Settings& s) {
    auto& combo = dynamic_cast<TComboBox&>(*page.GetDlgItem(kVersionCombo));
    ASSERT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(combo.GetString(0), "1.0");
    EXPECT_EQ(combo.GetString(1), "1.1");
    // The stored number 101 selects the entry "1.1"; the tests below pair 100 with "1.0" in the
    // same way.
    EXPECT_EQ(combo.GetText(), "1.1");
    EXPECT_EQ(page.GetDlgItemText(kVersionShown), "1.1");
    EXPECT_FALSE(page.GetDlgItem(kVersionShown)->IsWindowEnabled());
    EXPECT_EQ(page.GetDlgItemText(kServerPortEdit), "8088");
    EXPECT_EQ(page.GetDlgItemText(kExtProxyEdit), "parent.example");
    // This test writes only ExtProxy, yet the box of the SSL parent shows the same host.
    EXPECT_EQ(page.GetDlgItemText(kExtSslEdit), "parent.example");
    EXPECT_EQ(page.GetDlgItemText(kFtpPasswordEdit), s.FtpPassword);
    // The box holds the real password text, as the line above checks, and only its display is
    // masked.
    EXPECT_TRUE(dynamic_cast<TEdit&>(*page.GetDlgItem(kFtpPasswordEdit)).IsPassword());
    // The pseudonym was stored empty, so the box shows the window's host name instead.
    EXPECT_EQ(page.GetDlgItemText(kPseudonymEdit), std::string(page.Window().HostName));
    EXPECT_EQ(page.IsDlgButtonChecked(kPassHttpBox), s.PassHttp ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(page.IsDlgButtonChecked(kViaBox), BST_CHECKED);
    EXPECT_EQ(page.IsDlgButtonChecked(kProxyServerBox), BST_UNCHECKED);
    EXPECT_EQ(dynamic_cast<TEdit&>(*page.GetDlgItem(kConnectPortsEdit)).GetLimitText(), 1023);
  });
}

TEST_F(ProxyPageTest, ApplyStoresEveryAreaAroundARestartAndWritesTheRegistry) {
  OnProxy([&](httpOptProxy& page, shell::Settings&) {
    Type(page, kProxySslEdit, "8443");
    Click(page, kExternalBox);
    Type(page, kExtProxyEdit, "parent.example");
    // Text after the leading digits is dropped: "3128x" is stored as "3128" and read back as 3128.
    Type(page, kProxyPortEdit, "3128x");
    Choose(page, kVersionCombo, 0);
    Type(page, kPseudonymEdit, "gate.example");
    Type(page, kConnectPortsEdit, "443, 8443");
    Type(page, kFtpPasswordEdit, "ftp@example.jp");
    Click(page, kProxyServerBox);
    // The script does not call ApplyChanges; this answer waits for the apply that follows once the
    // script returns. One answer is enough, since a single question covers all the changed areas.
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Proxy Server will be turned ON...");
  // One stop and one start, however many areas changed.
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("ServerPort"), "ProxyServer"), Sz("On"));
  // Ports are stored as text, while the HTTP version below is a DWORD. The comparison covers the
  // type too, so changing either one breaks the stored layout.
  EXPECT_EQ(Get(P("ServerPort"), "ProxySsl"), Sz("8443"));
  EXPECT_EQ(Get(P("Proxy\\ExternalProxy"), ""), Sz("On"));
  EXPECT_EQ(Get(P("Servers"), "ExtProxy"), Sz("parent.example"));
  EXPECT_EQ(Get(P("ProxyPort"), ""), Sz("3128"));
  EXPECT_EQ(Get(P("HttpVersion"), "Proxy"), Dword(100));
  EXPECT_EQ(Get(P("Proxy\\Env"), "Pseudonym"), Sz("gate.example"));
  EXPECT_EQ(Get(P("ConnectPort"), "SSL"), Sz("443, 8443"));
  EXPECT_EQ(Get(P("Proxy\\Ftp"), "Password"), Sz("ftp@example.jp"));
  EXPECT_EQ(Get(P("Proxy\\GatewayLog"), ""), Sz("On"));

  // The next start reads back what was applied.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.ProxyServer, 1);
              EXPECT_EQ(s.ProxySsl, 8443);
              EXPECT_EQ(s.ProxyPort, 3128);
              EXPECT_EQ(s.HttpVersionProxy, 100u);
              EXPECT_EQ(s.ProxyVersionShort, "1.0");
              EXPECT_EQ(s.ConnectPortSsl, "443, 8443");
              EXPECT_EQ(s.Pseudonym, "gate.example");
            }),
            0);
}

TEST_F(ProxyPageTest, TheVersionAloneRefreshesTheVersionTexts) {
  OnProxy([&](httpOptProxy& page, shell::Settings& s) {
    Choose(page, kVersionCombo, 0);
    backend_.AnswerBox(IDOK);
    // Applied inside the script so that the texts can be checked while the page is still open.
    // Afterwards page and settings agree, so no second answer is queued.
    page.ApplyChanges();
    EXPECT_EQ(s.HttpVersionProxy, 100u);
    EXPECT_EQ(s.ProxyVersionText, "HTTP/1.0");
    EXPECT_EQ(s.ProxyVersionShort, "1.0");
    EXPECT_EQ(page.GetDlgItemText(kVersionShown), "1.0");
  });
  EXPECT_EQ(BoxTexts().back(), "HTTP Version for Proxy will be changed to 1.0");
}

TEST_F(ProxyPageTest, TheHostNameAsPseudonymIsStoredEmptyAndCancelStoresNothing) {
  Put(P("Proxy\\Env"), "Pseudonym", Sz("old.example"));
  OnProxy([&](httpOptProxy& page, shell::Settings& s) {
    const std::string host = page.Window().HostName;
    Type(page, kPseudonymEdit, host);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    // The typed host name becomes an empty pseudonym in the settings. It still differs from the
    // stored "old.example", which is why the question comes up and needs the OK above.
    EXPECT_EQ(s.Pseudonym, "");
    // Shown again as in setup: the host name.
    EXPECT_EQ(page.GetDlgItemText(kPseudonymEdit), host);
    // Cancel keeps the edit and stores nothing.
    Type(page, kProxyIpEdit, "10.1.1.1");
    backend_.AnswerBox(IDCANCEL);
    page.ApplyChanges();
    EXPECT_EQ(s.ProxyIP, "127.0.0.1");
    EXPECT_EQ(page.GetDlgItemText(kProxyIpEdit), "10.1.1.1");
    // The refused address is still in its box and still differs from the settings, so the apply at
    // the end of the script asks again and needs its own Cancel.
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_EQ(Get(P("Proxy\\Env"), "Pseudonym"), Sz(""));
  EXPECT_EQ(Get(P("Servers"), "ProxyIP"), Sz("127.0.0.1"));
  // Only the accepted apply restarts the server; the two cancelled ones add nothing to the log.
  EXPECT_EQ(log_, (Log{"stop", "start"}));
}

TEST_F(ProxyPageTest, AUserWhoCannotWriteTheStoreSeesOnlyTheAdministratorMessage) {
  MakeStoreReadOnly();
  OnProxy([&](httpOptProxy& page, shell::Settings& s) {
    // The click makes the page differ from the settings, so the apply has a real change to turn
    // down. The setting in memory must stay 0 as well.
    Click(page, kProxyServerBox);
    page.ApplyChanges();
    EXPECT_EQ(s.ProxyServer, 0);
  });
  EXPECT_EQ(log_, Log{});
  // A question about the change would show up here as a different text and fail the test.
  for (const std::string& text : BoxTexts()) EXPECT_EQ(text, "You should be Administrator to change options.");
}

TEST_F(ProxyPageTest, AnUnchangedApplyAsksNothingAndLeavesTheStoreAsItWas) {
  ExpectUnchangedApplyLeavesTheStore<httpOptProxy>(kProxyPage + 1);
}

}  // namespace
}  // namespace optionstest
