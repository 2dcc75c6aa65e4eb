// The Gateway page on a running program (headless): rows shown last entry first; where Add puts
// a new entry for the selected row (a table over the four lists) and when it leaves Edit and
// Delete on; the entry dialog's defaults and disabled fields per type; Edit with the users one a
// line; the three questions in their order; the registry value names after Apply; an emptied
// list stored with Count 0 so that its gateways stay gone; and an unchanged Apply.
#include <gtest/gtest.h>

#include "access_page_fixture.h"
#include "options/access/gateway_page.h"
#include "platform/owl/headless/ui_driver.h"
#include "platform/win32/text_cp932.h"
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

class GatewayPageTest : public AccessPageTest {
 protected:
  // count entries for the protocol's key: entry i listens on base + i and relays to h<i>:25.
  static void Seed(const std::string& protocol, int count, int base) {
    Put(P("Gateway\\" + protocol), "Count", Dword(static_cast<DWORD>(count)));
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      Put(P("Gateway\\" + protocol), ("PortGw" + n).c_str(), Sz(std::to_string(base + i)));
      Put(P("Gateway\\" + protocol), ("Port" + n).c_str(), Sz("25"));
      Put(P("Gateway\\" + protocol), ("Host" + n).c_str(), Sz("h" + n));
      Put(P("Gateway\\" + protocol), ("Delimiters" + n).c_str(), Sz(""));
      Put(P("Gateway\\" + protocol), ("User" + n).c_str(), Sz("*"));
    }
  }
  void OnGateway(const std::function<void(httpOptGateway&, shell::Settings&)>& script) {
    OnPage<httpOptGateway>(kGatewayPage + 1, script);
  }
  // The next entry dialog: fills the fields that take input and presses OK.
  void AnswerEntry(const std::string& listen, const std::string& host, const std::string& port,
                   const std::string& users = "", const std::string& delimiters = "") {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kEntryListenPort, listen);
      Type(dialog, kEntryHost, host);
      Type(dialog, kEntryServerPort, port);
      if (!users.empty()) Type(dialog, kEntryUsers, users);
      if (!delimiters.empty()) Type(dialog, kEntryDelimiters, delimiters);
      Click(dialog, IDOK);
    });
  }
  // Each entry's listen port, in stored order.
  static std::string ListenPorts(const WorkingList& list) {
    std::string ports;
    for (const WorkingEntry& e : list) ports += e.texts[kCellListenPort] + ";";
    return ports;
  }
  static std::string Rows(const TWindow& page, int id) {
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(id));
    std::string rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      for (int c = 0; c < 5; ++c) rows += list.GetItemText(r, c) + (c < 4 ? "|" : ";");
    }
    return rows;
  }
  static bool Enabled(const TWindow& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
};

TEST_F(GatewayPageTest, AddPutsTheEntryBelowTheSelectedRow) {
  Seed("SMTP", 3, 100);
  Seed("POP3", 5, 200);
  Seed("FTP", 0, 0);
  Seed("TELNET", 5, 400);
  OnGateway([&](httpOptGateway& page, shell::Settings&) {
    EXPECT_EQ(Rows(page, kSmtpList), "102||h2|25|*;101||h1|25|*;100||h0|25|*;");
    for (int id : {kSmtpEdit, kSmtpDelete, kPop3Edit, kFtpDelete}) EXPECT_FALSE(Enabled(page, id)) << id;
    const struct {
      int p, add, edit, click;  // click: the row clicked first, -1 none
      const char* ports;        // the entries' listen ports afterwards, in stored order
      bool editable;
    } cases[] = {
        // Just after setup row 0 is selected: the new row 1 is entry 2 of 4.
        {shell::kSmtp, kSmtpAdd, kSmtpEdit, -1, "100;101;9;102;", true},
        // Row 2 of 5: the new row 3, entry 2.
        {shell::kPop3, kPop3Add, kPop3Edit, 2, "200;201;9;202;203;204;", true},
        // The first entry of an empty list: entry 0, and Edit stays off.
        {shell::kFtp, kFtpAdd, kFtpEdit, -1, "9;", false},
        // Below the last row: appended at the bottom (entry 0), Edit off.
        {shell::kTelnet, kTelnetAdd, kTelnetEdit, 7, "9;400;401;402;403;404;", false},
    };
    for (const auto& c : cases) {
      const int list = kGatewayProtocolForms[static_cast<std::size_t>(c.p)].list;
      if (c.click >= 0) ClickRow(page, list, c.click);
      AnswerEntry("9", "relay", "25");
      if (c.p == shell::kFtp) {
        // The popup's Add is the page's Add.
        backend_.AnswerMenu(options::kCmPaneAdd);
        ClickRow(page, list, 0, 20, WM_RBUTTONDOWN);
        backend_.RunPendingWork();
      } else {
        Click(page, c.add);
      }
      EXPECT_EQ(ListenPorts(page.Working(c.p)), c.ports) << c.p;
      EXPECT_EQ(Enabled(page, c.edit), c.editable) << c.p;
    }
    // Cancel with row 2 of 6 selected leaves the selected row at 2.
    ClickRow(page, kPop3List, 2);
    backend_.ScriptModal([](TWindow& dialog) { Click(dialog, IDCANCEL); });
    Click(page, kPop3Add);
    auto& pop3 = dynamic_cast<GatewayList&>(*page.GetDlgItem(kPop3List));
    EXPECT_EQ(pop3.SelectedRow(), 2);
    backend_.AnswerBox(IDCANCEL);
  });
}

TEST_F(GatewayPageTest, TheDialogFollowsTheEntryType) {
  OnGateway([&](httpOptGateway& page, shell::Settings&) {
    const struct {
      int add;
      const char* delimiter;
      bool delimiterOn, usersOn;
    } types[] = {{kSmtpAdd, "", false, true},
                 {kPop3Add, "#@", true, true},
                 {kFtpAdd, "@", true, false},
                 {kTelnetAdd, "", false, false}};
    for (const auto& t : types) {
      backend_.ScriptModal([&](TWindow& dialog) {
        EXPECT_EQ(dialog.GetDlgItemText(kEntryDelimiters), t.delimiter) << t.add;
        EXPECT_EQ(Enabled(dialog, kEntryDelimiters), t.delimiterOn) << t.add;
        EXPECT_EQ(Enabled(dialog, kEntryDelimiterLabel), t.delimiterOn) << t.add;
        EXPECT_EQ(Enabled(dialog, kEntryUsers), t.usersOn) << t.add;
        EXPECT_EQ(dialog.GetDlgItemText(kEntryHost), "");
        Click(dialog, IDCANCEL);
      });
      Click(page, t.add);
    }
    // A TELNET entry has no delimiter and no users; the ports read as numbers.
    AnswerEntry("2323", "bbs.example", "23x");
    Click(page, kTelnetAdd);
    ASSERT_EQ(page.Working(shell::kTelnet).size(), 2u);
    EXPECT_EQ(page.Working(shell::kTelnet)[0].texts, (std::vector<std::string>{"2323", "", "bbs.example", "23", ""}));
    // Users typed on lines are stored joined, and Edit shows them one a line again.
    AnswerEntry("1100", "mail.example", "110", "ann\r\nbob", "#");
    Click(page, kPop3Add);
    ClickRow(page, kPop3List, 1);
    backend_.ScriptModal([&](TWindow& dialog) {
      EXPECT_EQ(dialog.GetDlgItemText(kEntryUsers), "ann\r\nbob");
      EXPECT_EQ(dialog.GetDlgItemText(kEntryListenPort), "1100");
      Type(dialog, kEntryHost, "pop.example");
      Click(dialog, IDOK);
    });
    Click(page, kPop3Edit);
    EXPECT_EQ(Rows(page, kPop3List).substr(0, Rows(page, kPop3List).find(';') + 1), "110|#@||110|*;");
    EXPECT_NE(Rows(page, kPop3List).find("1100|#|pop.example|110|ann, bob;"), std::string::npos);
    backend_.AnswerBox(IDCANCEL);
  });
}

TEST_F(GatewayPageTest, ListsBeforeSwitchesBeforeTheLog) {
  Put(P("Proxy\\PassSmtp"), "", Sz("On"));
  // Only POP3's switch newly on.
  OnGateway([&](httpOptGateway& page, shell::Settings&) {
    Click(page, kPop3Box);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Pass SMTP/POP3/ set ");
  EXPECT_EQ(Get(P("Proxy\\PassPop3"), ""), Sz("On"));
  // An entry and a switch: only the lists' question, and both are stored.
  OnGateway([&](httpOptGateway& page, shell::Settings&) {
    Click(page, kTelnetBox);
    AnswerEntry("2525", "smtp.example", "25", "*");
    Click(page, kSmtpAdd);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Servers/Ports changed");
  EXPECT_EQ(Get(P("Proxy\\PassTelnet"), ""), Sz("On"));
  EXPECT_EQ(Get(P("Gateway\\SMTP"), "Count"), Dword(2));
  // The log alone.
  OnGateway([&](httpOptGateway& page, shell::Settings&) {
    Type(page, kGatewayLogEdit, "/var/log/gw.log");
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    Click(page, kGatewayLogBox);
    backend_.AnswerBox(IDCANCEL);
  });
  const std::vector<std::string> texts = BoxTexts();
  EXPECT_EQ(texts[texts.size() - 2], "Gateway Logged to /var/log/gw.log");
  EXPECT_EQ(texts.back(), "No Gateway Log");
  EXPECT_EQ(Get(P("LogPath"), "Gateway"), Sz("/var/log/gw.log"));
  EXPECT_EQ(Get(P("Proxy\\GatewayLog"), ""), Sz("On"));
  EXPECT_EQ(log_, (Log{"stop", "start", "stop", "start", "stop", "start"}));
}

TEST_F(GatewayPageTest, ApplyWritesTheEntriesAndAnEmptiedListStaysEmpty) {
  Seed("FTP", 0, 0);
  Seed("POP3", 2, 200);
  OnGateway([&](httpOptGateway& page, shell::Settings&) {
    AnswerEntry("2121", "ftp.example", "21");
    Click(page, kFtpAdd);
    for (int i = 0; i < 2; ++i) {
      ClickRow(page, kPop3List, 0);
      Click(page, kPop3Delete);
    }
    EXPECT_FALSE(Enabled(page, kPop3Delete));
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(Get(P("Gateway\\FTP"), "Count"), Dword(1));
  EXPECT_EQ(Get(P("Gateway\\FTP"), "PortGw0"), Sz("2121"));
  EXPECT_EQ(Get(P("Gateway\\FTP"), "Port0"), Sz("21"));
  EXPECT_EQ(Get(P("Gateway\\FTP"), "Host0"), Sz("ftp.example"));
  EXPECT_EQ(Get(P("Gateway\\FTP"), "Delimiters0"), Sz("@"));
  EXPECT_EQ(Get(P("Gateway\\FTP"), "User0"), Sz(""));
  EXPECT_EQ(Get(P("Gateway\\POP3"), "Count"), Dword(0));
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.GatewayCount[shell::kPop3], 0u);
              EXPECT_EQ(s.GatewayCount[shell::kFtp], 1u);
              EXPECT_EQ(s.GatewayHost[shell::kFtp], (std::vector<std::string>{"ftp.example"}));
            }),
            0);
}

TEST_F(GatewayPageTest, TheColumnsInEachLanguage) {
  const auto columns = [&](const TWindow& page) {
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(kPop3List));
    std::string shown;
    for (int c = 0; c < 5; ++c) shown += list.GetColumn(c).Text + "/" + std::to_string(list.GetColumn(c).Width) + ";";
    return shown;
  };
  OnGateway([&](httpOptGateway& page, shell::Settings&) {
    EXPECT_EQ(columns(page), "Rcv Port/60;Delimiter/30;Hostname/120;Port/40;Users/20;");
  });
  Put(P("Language\\English"), nullptr, Sz("Off"));
  OnPage<httpOptGateway>(kGatewayPage + 2, [&](httpOptGateway& page, shell::Settings&) {
    EXPECT_EQ(columns(page), cp932::AnsiFromUtf8("受ﾎﾟｰﾄ/55;区切/40;ﾎｽﾄ名/135;ﾎﾟｰﾄ/40;ﾕｰｻﾞ/20;"));
  });
}

TEST_F(GatewayPageTest, AUserWhoCannotWriteTheStoreAddsAndStoresNothing) {
  MakeStoreReadOnly();
  OnGateway([&](httpOptGateway& page, shell::Settings& s) {
    // The dialog's OK is refused and the dialog stays open until it is cancelled.
    AnswerEntry("2525", "smtp.example", "25");
    Click(page, kSmtpAdd);
    EXPECT_EQ(page.Working(shell::kSmtp).size(), s.GatewayCount[shell::kSmtp]);
    Click(page, kSmtpBox);
  });
  EXPECT_EQ(log_, Log{});
  ASSERT_FALSE(BoxTexts().empty());
  for (const std::string& text : BoxTexts()) EXPECT_EQ(text, "You should be Administrator to change options.");
}

TEST_F(GatewayPageTest, AnUnchangedApplyAsksNothingAndLeavesTheStoreAsItWas) {
  Seed("SMTP", 2, 100);
  ExpectUnchangedApplyLeavesTheStore<httpOptGateway>(kGatewayPage + 1);
}

}  // namespace
}  // namespace optionstest
