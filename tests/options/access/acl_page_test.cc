// The User Authorization page on a running program (headless): the options-password lock and its
// unlock, the lists' presses, popup and Delete, the rows that the user, group and realm dialogs
// build and show again, the realm sort, the two Apply questions and their precedence, the store
// after Apply, and an unchanged Apply that leaves the store byte for byte.
#include <gtest/gtest.h>

#include "options/access/acl_dialogs.h"
#include "options/access/acl_page.h"
#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "shell/auth_rows.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_access;
using owl::headless::Click;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

using Rows = std::vector<std::string>;

class AclPageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    Put(P("ACL"), "", Sz("Off"));
    Put(P("ACL\\Passwd"), "Count", Dword(2));
    Put(P("ACL\\Passwd"), "0", Sz("alice:" + shell::HashPassword("a-pass")));
    Put(P("ACL\\Passwd"), "1", Sz("bob:" + shell::HashPassword("b-pass")));
    Put(P("ACL\\Group"), "Count", Dword(1));
    Put(P("ACL\\Group"), "0", Sz("staff:alice, bob"));
    Put(P("ACL\\HTPasswd"), "Count", Dword(3));
    Put(P("ACL\\HTPasswd"), "0", Sz(" Docs:/docs:staff"));
    Put(P("ACL\\HTPasswd"), "1", Sz("*Admin:/admin:alice"));
    Put(P("ACL\\HTPasswd"), "2", Sz(" Mail:/mail:bob"));
  }

  // Runs `script` on the shown page (English resource 1151 unless told), then presses OK.
  void OnPage(const std::function<void(httpOptAcl&, shell::Settings&)>& script, int resource = kAclPage + 1) {
    ShowPage<httpOptAcl>(resource, script);
  }
  // The next dialog: each (id, text) typed, the box toggled when asked, then OK.
  void Answer(std::vector<std::pair<int, std::string>> fields, int toggle = 0) {
    backend_.ScriptModal([=](TWindow& dialog) {
      for (const auto& [id, text] : fields) Type(dialog, id, text);
      if (toggle != 0) Click(dialog, toggle);
      Click(dialog, IDOK);
    });
  }
  // The next dialog's fields as it opened, then Cancel.
  void Peek(std::vector<int> ids, std::vector<std::string>& shown, int box = 0) {
    backend_.ScriptModal([=, &shown](TWindow& dialog) {
      for (int id : ids) shown.push_back(dialog.GetDlgItemText(id));
      if (box != 0) shown.push_back(dialog.IsDlgButtonChecked(box) == BST_CHECKED ? "checked" : "unchecked");
      Click(dialog, IDCANCEL);
    });
  }
  static TListBox& List(TWindow& page, int id) { return dynamic_cast<TListBox&>(*page.GetDlgItem(id)); }
  static Rows RowsOf(TWindow& page, int id) { return dynamic_cast<AclListBox&>(*page.GetDlgItem(id)).Rows(); }
  static void Press(TWindow& page, int id, int row, UINT msg = WM_LBUTTONDOWN, UINT keys = 0) {
    TListBox& list = List(page, id);
    list.UserMouse(msg, list.ItemPoint(row), keys);
  }
  static bool Enabled(TWindow& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
};

const int kLockedControls[] = {kAclSwitch, kUsePassword, kRealmSort, kUserList, kGroupList, kRealmList,
                               kUserAdd, kGroupAdd, kRealmAdd};

TEST_F(AclPageTest, ALockedPageOpensOnlyToItsPasswordAndStaysOpen) {
  Put(P("ACL"), "SetPass", Sz("On"));
  Put(P("ACL"), "Password", Sz(shell::HashPassword("opensesame")));
  OnPage([&](httpOptAcl& page, shell::Settings&) {
    for (int id : kLockedControls) EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_TRUE(Enabled(page, kPasswordEdit));
    EXPECT_FALSE(Enabled(page, kUserEdit));
    EXPECT_EQ(RowsOf(page, kUserList).size(), 2u);
    // Letter case counts; beyond the eighth character nothing does, as DES crypt has it.
    Type(page, kPasswordEdit, "opensesX");
    EXPECT_TRUE(page.Locked());
    Type(page, kPasswordEdit, "OPENSESAME");
    EXPECT_TRUE(page.Locked());
    Type(page, kPasswordEdit, "opensesame-and-more");
    for (int id : kLockedControls) EXPECT_TRUE(Enabled(page, id)) << id;
    // Typing on does not lock the page again.
    Type(page, kPasswordEdit, "o");
    Type(page, kPasswordEdit, "");
    EXPECT_FALSE(page.Locked());
    EXPECT_TRUE(Enabled(page, kUserAdd));
  });
}

TEST_F(AclPageTest, AStoredPasswordThatCannotMatchNeverUnlocks) {
  // Empty (no password was ever set), a salt crypt refuses, a cut hash, and a hash of "".
  for (const std::string& stored : {std::string(), std::string("!!abcdefghijk"), std::string("ab"),
                                    shell::HashPassword("")}) {
    SCOPED_TRACE(stored);
    Put(P("ACL"), "SetPass", Sz("On"));
    Put(P("ACL"), "Password", Sz(stored));
    OnPage([&](httpOptAcl& page, shell::Settings&) {
      for (const char* typed : {"x", "!!", "ab", "!!abcdefghijk"}) {
        Type(page, kPasswordEdit, typed);
        EXPECT_TRUE(page.Locked()) << typed;
      }
      EXPECT_FALSE(Enabled(page, kUserAdd));
    });
  }
}

TEST_F(AclPageTest, TheLockIsSetAndClearedAtOnceAndTheHashKept) {
  OnPage([&](httpOptAcl& page, shell::Settings& s) {
    EXPECT_FALSE(Enabled(page, kPasswordEdit));
    // Cancel, then an empty password: no lock, the box unchecked again.
    backend_.ScriptModal([](TWindow& dialog) { Click(dialog, IDCANCEL); });
    Click(page, kUsePassword);
    EXPECT_NE(page.IsDlgButtonChecked(kUsePassword), BST_CHECKED);
    Answer({{kOptionsPasswordEdit, ""}});
    Click(page, kUsePassword);
    EXPECT_NE(page.IsDlgButtonChecked(kUsePassword), BST_CHECKED);
    EXPECT_EQ(s.SetPass, 0);
    EXPECT_FALSE(Get(P("ACL"), "Password").has_value() && !Get(P("ACL"), "Password")->bytes.empty());

    Answer({{kOptionsPasswordEdit, "lock-me"}});
    Click(page, kUsePassword);
    EXPECT_EQ(page.IsDlgButtonChecked(kUsePassword), BST_CHECKED);
    EXPECT_TRUE(Enabled(page, kPasswordEdit));
    EXPECT_FALSE(page.Locked());
    // Written before any Apply.
    EXPECT_EQ(Get(P("ACL"), "SetPass"), Sz("On"));
    const std::string hash = Get(P("ACL"), "Password")->bytes;
    EXPECT_EQ(hash.size(), 13u);
    EXPECT_TRUE(shell::CheckPassword("lock-me", hash));
    EXPECT_EQ(s.ACLPassword, hash);
    // A second password hashes with another salt sooner or later; the first stays until then.
    Click(page, kUsePassword);
    EXPECT_EQ(Get(P("ACL"), "SetPass"), Sz("Off"));
    EXPECT_EQ(Get(P("ACL"), "Password"), Sz(hash));
    EXPECT_FALSE(Enabled(page, kPasswordEdit));
  });
  // The password was never logged or shown in a box.
  for (const auto& box : backend_.Boxes()) EXPECT_EQ(box.text.find("lock-me"), std::string::npos);
  // The next opening starts open: the lock is off.
  OnPage([&](httpOptAcl& page, shell::Settings&) { EXPECT_TRUE(Enabled(page, kUserAdd)); });
}

TEST_F(AclPageTest, AUserWhoCannotWriteTheStoreChangesNothingButTheLockInMemory) {
  Put(P("ACL"), "SetPass", Sz("On"));
  Put(P("ACL"), "Password", Sz(shell::HashPassword("pw")));
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  MakeStoreReadOnly();
  OnPage([&](httpOptAcl& page, shell::Settings& s) {
    Type(page, kPasswordEdit, "pw");
    // Clearing the lock asks no check; the failed write is silent.
    Click(page, kUsePassword);
    EXPECT_EQ(s.SetPass, 0);
    EXPECT_TRUE(backend_.Boxes().empty());
    // The password dialog and a row dialog stay open after the refusal.
    for (int button : {static_cast<int>(kUsePassword), static_cast<int>(kUserAdd)}) {
      backend_.ScriptModal([](TWindow& dialog) {
        Type(dialog, 101, "carol");
        Type(dialog, 102, "secret");
        Click(dialog, IDOK);
        EXPECT_TRUE(dialog.IsWindow());
        Click(dialog, IDCANCEL);
      });
      Click(page, button);
    }
    EXPECT_EQ(s.SetPass, 0);
    EXPECT_EQ(RowsOf(page, kUserList).size(), 2u);
    Click(page, kAclSwitch);
  });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>(3, "You should be Administrator to change options."));
  EXPECT_TRUE(StoreBytes() == before);
}

TEST_F(AclPageTest, PressesTrackTheRowAndThePopupAndDeleteActOnTheList) {
  OnPage([&](httpOptAcl& page, shell::Settings&) {
    auto& realms = dynamic_cast<AclListBox&>(*page.GetDlgItem(kRealmList));
    EXPECT_FALSE(Enabled(page, kRealmEdit));
    Press(page, kRealmList, 2);
    EXPECT_EQ(realms.TrackedRow(), 2);
    EXPECT_EQ(realms.GetSelIndexes(), std::vector<int>{2});
    EXPECT_TRUE(Enabled(page, kRealmEdit));
    EXPECT_TRUE(Enabled(page, kRealmDelete));
    // Below the last row: nothing changes.
    realms.UserMouse(WM_LBUTTONDOWN, TPoint(4, realms.GetItemHeight() * 3 + 2));
    EXPECT_EQ(realms.TrackedRow(), 2);
    // Ctrl adds a row to the selection; Delete removes both, from the bottom up.
    Press(page, kRealmList, 0, WM_LBUTTONDOWN, MK_CONTROL);
    EXPECT_EQ(realms.GetSelIndexes(), (std::vector<int>{0, 2}));
    Click(page, kRealmDelete);
    EXPECT_EQ(RowsOf(page, kRealmList), Rows{"*Admin:/admin:alice"});
    EXPECT_FALSE(Enabled(page, kRealmDelete));

    // A right press selects the row and opens the popup; its Delete acts as the button.
    backend_.AnswerMenu(kCmAclDelete);
    Press(page, kUserList, 1, WM_RBUTTONDOWN);
    backend_.RunPendingWork();
    EXPECT_EQ(RowsOf(page, kUserList).size(), 1u);
    EXPECT_EQ(RowsOf(page, kUserList)[0].substr(0, 6), "alice:");
    const auto menus = backend_.Menus();
    ASSERT_FALSE(menus.empty());
    std::vector<std::string> items;
    for (const TMenuItem& item : menus.back().items) items.push_back(item.text + ((item.flags & MF_GRAYED) ? "~" : ""));
    EXPECT_EQ(items, (std::vector<std::string>{"&Add..", "&Change Password..", "", "&Delete"}));

    // A double click opens the Edit dialog of the row under it.
    std::vector<std::string> shown;
    Peek({kGroupName, kGroupMembers}, shown);
    Press(page, kGroupList, 0, WM_LBUTTONDOWN);
    Press(page, kGroupList, 0, WM_LBUTTONDBLCLK);
    EXPECT_EQ(shown, (std::vector<std::string>{"staff", "alice\r\nbob"}));
    backend_.AnswerBox(IDCANCEL);
  });
}

TEST_F(AclPageTest, TheDialogsBuildTheRowsAndShowThemAgain) {
  OnPage([&](httpOptAcl& page, shell::Settings&) {
    // A user with an empty password gets the 13-character hash of "", after the selected row.
    Press(page, kUserList, 0);
    Answer({{kUserName, "carol"}, {kUserPassword, ""}});
    Click(page, kUserAdd);
    Rows users = RowsOf(page, kUserList);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[1].substr(0, 6), "carol:");
    EXPECT_EQ(users[1].size(), 6u + 13u);
    EXPECT_TRUE(shell::CheckPassword("", users[1].substr(6)));
    // Editing bob: the name shows, the password is empty; a rename and a new hash in the same row.
    std::vector<std::string> shown;
    Press(page, kUserList, 2);
    Peek({kUserName, kUserPassword}, shown);
    Click(page, kUserEdit);
    EXPECT_EQ(shown, (std::vector<std::string>{"bob", ""}));
    Answer({{kUserName, "robert"}, {kUserPassword, "new-pass"}});
    Click(page, kUserEdit);
    users = RowsOf(page, kUserList);
    EXPECT_EQ(users[2].substr(0, 7), "robert:");
    EXPECT_TRUE(shell::CheckPassword("new-pass", users[2].substr(7)));

    // Members typed on three lines; shown on three lines again.
    Answer({{kGroupName, "g"}, {kGroupMembers, "a\r\nb\r\nc"}});
    Click(page, kGroupAdd);
    EXPECT_EQ(RowsOf(page, kGroupList), (Rows{"staff:alice, bob", "g:a, b, c"}));
    shown.clear();
    Press(page, kGroupList, 1);
    Peek({kGroupName, kGroupMembers}, shown);
    Click(page, kGroupEdit);
    EXPECT_EQ(shown, (std::vector<std::string>{"g", "a\r\nb\r\nc"}));

    // A realm that allows writing opens checked; unchecked it is stored with a leading blank.
    shown.clear();
    Press(page, kRealmList, 1);
    Peek({kRealmAuthName, kRealmPath, kRealmNames}, shown, kRealmWrite);
    Click(page, kRealmEdit);
    EXPECT_EQ(shown, (std::vector<std::string>{"Admin", "/admin", "alice", "checked"}));
    Answer({{kRealmNames, "alice\r\nstaff"}}, kRealmWrite);
    Click(page, kRealmEdit);
    EXPECT_EQ(RowsOf(page, kRealmList)[1], " Admin:/admin:alice, staff");
    EXPECT_EQ(List(page, kRealmList).GetSelIndexes(), std::vector<int>{1});

    // Without a selected row EditGroup's OK appends.
    List(page, kGroupList).SetSel(-1, false);
    Answer({{kGroupName, "h"}, {kGroupMembers, "x"}});
    Click(page, kGroupEdit);
    EXPECT_EQ(RowsOf(page, kGroupList).back(), "h:x");
    EXPECT_EQ(RowsOf(page, kGroupList).size(), 3u);
    backend_.AnswerBox(IDCANCEL);
  });
}

TEST_F(AclPageTest, EmptyNamesAndRowsTooLongToReadBackAreRefused) {
  struct Case {
    int add, edit, name;
    const char* text;
  };
  const Case cases[] = {
      {kUserAdd, 0, kUserName, "Input New UserName"},
      {0, kUserEdit, kUserName, "Input New UserName"},
      {kGroupAdd, 0, kGroupName, "Input New GroupName"},
      {kRealmAdd, 0, kRealmAuthName, "Input New AuthName"},
      {0, kRealmEdit, kRealmAuthName, "Input New AuthrName"},
  };
  OnPage([&](httpOptAcl& page, shell::Settings&) {
    const Rows users = RowsOf(page, kUserList), realms = RowsOf(page, kRealmList);
    Press(page, kUserList, 0);
    Press(page, kRealmList, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      backend_.AnswerBox(IDOK);
      Answer({{c.name, ""}});
      Click(page, c.add != 0 ? c.add : c.edit);
      ASSERT_FALSE(backend_.Boxes().empty());
      EXPECT_EQ(backend_.Boxes().back().text, c.text);
      EXPECT_EQ(backend_.Boxes().back().caption, "No Input");
      EXPECT_EQ(backend_.UnscriptedModals(), 0);
    }
    EXPECT_EQ(RowsOf(page, kUserList), users);
    EXPECT_EQ(RowsOf(page, kRealmList), realms);

    // 8191 bytes still load back; one more is refused and the dialog stays open for a shorter list.
    const std::string longest(8191 - std::string(" Big:/big:").size(), 'n');
    Answer({{kRealmAuthName, "Big"}, {kRealmPath, "/big"}, {kRealmNames, longest}});
    Click(page, kRealmAdd);
    EXPECT_EQ(RowsOf(page, kRealmList)[1].size(), 8191u);
    backend_.AnswerBox(IDOK);
    backend_.ScriptModal([&](TWindow& dialog) {
      Type(dialog, kRealmAuthName, "Bigger");
      Type(dialog, kRealmPath, "/big");
      Type(dialog, kRealmNames, longest);
      Click(dialog, IDOK);
      EXPECT_TRUE(dialog.IsWindowVisible());
      Type(dialog, kRealmNames, "alice");
      Click(dialog, IDOK);
    });
    Click(page, kRealmAdd);
    EXPECT_EQ(RowsOf(page, kRealmList)[1], " Bigger:/big:alice");
    backend_.AnswerBox(IDCANCEL);
  });
}

TEST_F(AclPageTest, SortOrdersRealmsByPathDescendingThenAscending) {
  // Rows of one path by their whole text: the blank before '*'.
  Put(P("ACL\\HTPasswd"), "Count", Dword(5));
  Put(P("ACL\\HTPasswd"), "3", Sz(" Zed:/admin:bob"));
  Put(P("ACL\\HTPasswd"), "4", Sz(" NoPath"));
  OnPage([&](httpOptAcl& page, shell::Settings&) {
    Click(page, kRealmSort);
    EXPECT_EQ(RowsOf(page, kRealmList),
              (Rows{" Mail:/mail:bob", " Docs:/docs:staff", "*Admin:/admin:alice", " Zed:/admin:bob", " NoPath"}));
    Click(page, kRealmSort);
    EXPECT_EQ(RowsOf(page, kRealmList),
              (Rows{" NoPath", " Zed:/admin:bob", "*Admin:/admin:alice", " Docs:/docs:staff", " Mail:/mail:bob"}));
    backend_.AnswerBox(IDCANCEL);
  });
}

TEST_F(AclPageTest, TheSwitchQuestionComesFirstAndOkStoresEverything) {
  OnPage([&](httpOptAcl& page, shell::Settings&) {
    Click(page, kAclSwitch);
    Answer({{kGroupName, "ops"}, {kGroupMembers, "alice"}});
    Click(page, kGroupAdd);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(BoxTexts().back(), "Access control will be changed, and restart server...");
  EXPECT_EQ(Get(P("ACL"), ""), Sz("On"));
  EXPECT_EQ(Get(P("ACL\\Group"), "Count"), Dword(2));
  EXPECT_EQ(Get(P("ACL\\Group"), "1"), Sz("ops:alice"));

  // Lists alone: the other question. Deleting every user writes Count 0 and keeps the old values.
  OnPage([&](httpOptAcl& page, shell::Settings& s) {
    Press(page, kUserList, 0);
    Press(page, kUserList, 1, WM_LBUTTONDOWN, MK_SHIFT);
    Click(page, kUserDelete);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_TRUE(s.PasswdRows.empty());
    EXPECT_EQ(s.PasswdCount, 0u);
  });
  EXPECT_EQ(BoxTexts().back(), "HtPasswd will be changed, and restart server");
  EXPECT_EQ(Get(P("ACL\\Passwd"), "Count"), Dword(0));
  EXPECT_EQ(shelltest::ValueNames(P("ACL\\Passwd")), (std::vector<std::string>{"Count", "0", "1"}));
  EXPECT_FALSE(Get(P("ACL"), "SetPass").has_value() && Get(P("ACL"), "SetPass") == Sz("On"));

  // The next start reads back what was applied.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.ACL, 1);
              EXPECT_EQ(s.GroupRows, (Rows{"staff:alice, bob", "ops:alice"}));
              EXPECT_TRUE(s.PasswdRows.empty());
            }),
            0);
}

TEST_F(AclPageTest, JapaneseQuestionsAndCancelStoreNothing) {
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  Put(P("Language\\English"), "", Sz("Off"));
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string japanese = StoreBytes();
  OnPage(
      [&](httpOptAcl& page, shell::Settings& s) {
        Click(page, kRealmSort);
        backend_.AnswerBox(IDCANCEL);
        page.ApplyChanges();
        EXPECT_EQ(s.HTPasswdRows.front(), " Docs:/docs:staff");
        backend_.AnswerBox(IDCANCEL);
      },
      kAclPage + 2);
  EXPECT_EQ(BoxTexts().back(), cp932::AnsiFromUtf8("基本認証ｵﾌﾟｼｮﾝを変更しｻｰﾊﾞを再起動します..."));
  EXPECT_TRUE(StoreBytes() == japanese);
  EXPECT_FALSE(before.empty());
}

TEST_F(AclPageTest, AnUnchangedApplyAsksNothingAndLeavesTheStoreAsItWas) {
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  const std::size_t boxes = backend_.Boxes().size();
  OnPage([&](httpOptAcl& page, shell::Settings&) {
    // Presses and a cancelled dialog change no row.
    Press(page, kUserList, 1);
    backend_.ScriptModal([](TWindow& dialog) { Click(dialog, IDCANCEL); });
    Click(page, kUserEdit);
  });
  EXPECT_EQ(backend_.Boxes().size(), boxes);
  EXPECT_TRUE(StoreBytes() == before);
}

}  // namespace
}  // namespace optionstest
