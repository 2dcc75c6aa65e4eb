// Controls send the notifications Win32 sends, and only those: a program's changes mostly send
// none, a person's input always does. Text limits bind typing only and cut whole characters;
// disabled, hidden and wrongly typed controls take no input.
#include <memory>

#include "owl_fixture.h"
#include "platform/owl/ansi_codec.h"
#include "platform/owl/button.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/exceptions.h"
#include "platform/owl/headless/ui_driver.h"
#include "platform/owl/hot_key_control.h"
#include "platform/owl/list_box.h"
#include "platform/owl/list_window.h"
#include "platform/owl/win_functions.h"
#include "platform/win32/text_cp932.h"
#include "sample_ui.h"

namespace owltest {
namespace {

using namespace owl::headless;

// Checks what controls report and how they change when a program or a person acts on them. Tests
// build a dialog with MakeDialog, then either call the control directly, as a program does, or go
// through driver calls such as Type, Click and Choose, as a person does. The driver calls return
// whether the control took the input. Notifications land in log_ as a name and a control id, and
// log_ is shared by the dialogs of one test, so a test that makes several must clear it between
// them.
class ControlsTest : public OwlTest {
 protected:
  // A shown dialog of every control kind that logs its controls' notifications.
  std::unique_ptr<LoggingDialog> MakeDialog() {
    auto dialog = std::make_unique<LoggingDialog>(nullptr, kControlsDialog, log_);
    dialog->Create();
    dialog->ShowWindow(SW_SHOW);
    return dialog;
  }
  template <class T>
  static T& Item(TWindow& dialog, int id) {
    // The cast to a reference throws std::bad_cast when the control is of another class, so a
    // wrong id fails loudly.
    return dynamic_cast<T&>(*dialog.GetDlgItem(id));
  }

  Log log_;
};

TEST_F(ControlsTest, NotificationsFollowWin32ForProgramAndPersonAlike) {
  struct Case {
    const char* what;
    std::function<void(TDialog&)> act;
    Log expected;
  } cases[] = {
      {"program sets an edit's text", [](TDialog& d) { d.SetDlgItemText(kEdit, "x"); }, {"EN_CHANGE 101"}},
      {"program sets a multi-line edit's text", [](TDialog& d) { d.SetDlgItemText(kMultiLine, "a\r\nb"); }, {}},
      {"program checks boxes and radios",
       [](TDialog& d) {
         // Both calls change button state without a click, so no BN_CLICKED may follow.
         d.CheckDlgButton(kCheck, BST_CHECKED);
         d.CheckRadioButton(kRadio1, kRadio3, kRadio2);
       },
       {}},
      {"program fills and selects a combo",
       [](TDialog& d) {
         Item<TComboBox>(d, kCombo).AddString("one");
         Item<TComboBox>(d, kCombo).SetSelIndex(0);
         Item<TComboBox>(d, kCombo).SetText("typed");
       },
       {}},
      {"program sets a list box selection and a hot key",
       [](TDialog& d) {
         Item<TListBox>(d, kListBox).AddString("a");
         Item<TListBox>(d, kListBox).SetSel(0, true);
         Item<THotKey>(d, kHotKey).SetHotKey(0x0648);
       },
       {}},
      {"program changes a row's subitem, then its state and first column",
       [](TDialog& d) {
         TListWindow& list = Item<TListWindow>(d, kPane);
         // Four calls, two entries: the first state change and the first column's text each send
         // one, while the subitem's text and the repeated state send none.
         list.SetItemText(0, 1, "sub");
         list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
         list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);  // no change, no notification
         list.SetItemText(0, 0, "renamed");
       },
       {"LVN_ITEMCHANGED 108", "LVN_ITEMCHANGED 108"}},
      {"program deletes a row that is not selected",
       [](TDialog& d) { Item<TListWindow>(d, kPane).DeleteAnItem(0); },
       {}},
      {"program deletes the selected row: its state goes first",
       [](TDialog& d) {
         TListWindow& list = Item<TListWindow>(d, kPane);
         // Two state bits set in one call make one notification; the second entry comes from the
         // deletion, which clears the state before the row goes.
         list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
         list.DeleteAnItem(0);
       },
       {"LVN_ITEMCHANGED 108", "LVN_ITEMCHANGED 108"}},
      {"person types in an edit and a multi-line edit",
       [](TDialog& d) {
         // Type reports its whole text with one EN_CHANGE, not one for each character. The
         // multi-line edit, silent when a program sets its text, does notify here.
         Type(d, kEdit, "abc");
         Type(d, kMultiLine, "a\r\nb");
       },
       {"EN_CHANGE 101", "EN_CHANGE 111"}},
      {"person clicks a box", [](TDialog& d) { Click(d, kCheck); }, {"BN_CLICKED 103"}},
      {"person types in and chooses from a combo",
       [](TDialog& d) {
         Item<TComboBox>(d, kCombo).AddString("one");
         // Typing gives CBN_EDITCHANGE; the choice then gives CBN_SELCHANGE followed by
         // CBN_SELENDOK, and the order is part of the check.
         Type(d, kCombo, "on");
         Choose(d, kCombo, 0);
       },
       {"CBN_EDITCHANGE 107", "CBN_SELCHANGE 107", "CBN_SELENDOK 107"}},
      {"person clicks a list box item",
       [](TDialog& d) {
         Item<TListBox>(d, kListBox).AddString("a");
         Choose(d, kListBox, 0);
       },
       {"LBN_SELCHANGE 112"}},
      {"person clicks a list row", [](TDialog& d) { ClickRow(d, kPane, 0); }, {"LVN_ITEMCHANGED 108"}},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so no selection, text or check mark leaks into the next.
    auto dialog = MakeDialog();
    TListWindow& list = Item<TListWindow>(*dialog, kPane);
    list.InsertColumn(0, TListWindColumn("Name", 80));
    list.InsertColumn(1, TListWindColumn("Value", 80));
    TListWindItem row("first");
    row.SetStateImage(1);  // a state image alone comes in silently
    list.InsertItem(row);
    // Drops whatever the setup or the previous case logged, so the comparison sees only what act
    // caused.
    log_.clear();
    c.act(*dialog);
    EXPECT_EQ(log_, c.expected) << c.what;
  }
}

TEST_F(ControlsTest, ClicksToggleBoxesAndCheckRadiosWithinTheirGroup) {
  auto dialog = MakeDialog();
  // Checked beforehand, so that a radio click clearing buttons beyond its own group would show.
  dialog->CheckDlgButton(kOtherGroup, BST_CHECKED);
  ASSERT_TRUE(Click(*dialog, kRadio1));
  ASSERT_TRUE(Click(*dialog, kRadio3));
  EXPECT_EQ(dialog->IsDlgButtonChecked(kRadio1), BST_UNCHECKED);
  EXPECT_EQ(dialog->IsDlgButtonChecked(kRadio3), BST_CHECKED);
  EXPECT_EQ(dialog->IsDlgButtonChecked(kOtherGroup), BST_CHECKED);  // another group
  ASSERT_TRUE(Click(*dialog, kCheck));
  // The second click unchecks the box again, yet each click sends its own BN_CLICKED.
  ASSERT_TRUE(Click(*dialog, kCheck));
  EXPECT_EQ(dialog->IsDlgButtonChecked(kCheck), BST_UNCHECKED);
  EXPECT_EQ(log_, (Log{"BN_CLICKED 104", "BN_CLICKED 106", "BN_CLICKED 103", "BN_CLICKED 103"}));
  // A click also moves the focus to the control.
  EXPECT_EQ(dialog->GetDlgItem(kCheck), GetFocus());
}

TEST_F(ControlsTest, TextLimitsBindTypingOnlyAndCutWholeCharacters) {
  // The lead-byte test lets the edit tell where a double-byte character starts; without it a cut
  // could fall between the two bytes.
  owl::SetAnsiCodec({nullptr, nullptr, [](unsigned char c) { return cp932::IsLeadByte(c); }});
  const std::string kana = "\x83\x41";  // one double-byte character
  struct Case {
    int limit;
    std::string typed;
    std::string kept;
  } cases[] = {
      {5, "123456789", "12345"},
      {4, "a" + kana + kana, "a" + kana},  // the second character would be split: dropped whole
      {3, "a" + kana, "a" + kana},
  };
  for (const Case& c : cases) {
    auto dialog = MakeDialog();
    TEdit& edit = Item<TEdit>(*dialog, kEdit);
    // The limit counts bytes. With limit 4, "a" and the first kana fill 3 bytes; the next kana
    // needs bytes 4 and 5, so 3 bytes are kept. Limit 3 fits "a" and one kana exactly.
    edit.LimitText(c.limit);
    edit.SetText(c.typed);  // a program's text is never cut
    EXPECT_EQ(edit.GetText(), c.typed);
    // Type replaces the text already there, so what remains is the typed text cut to the limit.
    ASSERT_TRUE(Type(*dialog, kEdit, c.typed));
    EXPECT_EQ(edit.GetText(), c.kept) << c.limit;
  }
  auto dialog = MakeDialog();
  dialog->SetDlgItemText(kEdit, ("ab" + kana).c_str());
  // Room for 3 bytes and the terminator, while the text has 4: the third byte would be a lone lead
  // byte, so copying stops at 2.
  char buffer[4];
  EXPECT_EQ(dialog->GetDlgItemText(kEdit, buffer, sizeof buffer), 2u);  // "ab" and no half character
  EXPECT_STREQ(buffer, "ab");
  // Puts the default codec back, as the setting belongs to no dialog and would outlast this test.
  owl::SetAnsiCodec({});
}

TEST_F(ControlsTest, DisabledHiddenAndMistypedControlsTakeNoInput) {
  auto dialog = MakeDialog();
  EnableWindow(dialog->GetDlgItem(kCheck), false);
  dialog->GetDlgItem(kEdit)->ShowWindow(SW_HIDE);
  EXPECT_FALSE(Click(*dialog, kCheck));
  EXPECT_FALSE(Type(*dialog, kEdit, "x"));
  EXPECT_FALSE(Type(*dialog, kCheck, "x"));      // not an edit
  EXPECT_FALSE(Click(*dialog, 999));             // no such control
  dialog->EnableWindow(false);                   // as under a modal dialog
  // The radio button itself is enabled and visible; the disabled dialog alone makes the click
  // fail.
  EXPECT_FALSE(Click(*dialog, kRadio1));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(dialog->IsDlgButtonChecked(kCheck), BST_UNCHECKED);

  // An object made for a control id must fit the template's control there.
  LoggingDialog wrong(nullptr, kControlsDialog, log_);
  // The template has a check box at this id, so Create cannot bind a TEdit to it and throws.
  new TEdit(&wrong, kCheck);
  EXPECT_THROW(wrong.Create(), TXOwl);
}

TEST_F(ControlsTest, ExtendedListBoxSelectsOneTogglesWithCtrlAndSpansWithShift) {
  auto dialog = MakeDialog();
  TListBox& list = Item<TListBox>(*dialog, kListBox);
  for (const char* item : {"a", "b", "c", "d", "e"}) list.AddString(item);
  ASSERT_TRUE(Choose(*dialog, kListBox, 1));
  // Ctrl adds item 3, keeps item 1 and moves the anchor to 3. The Shift click on 4 therefore spans
  // 3 to 4 and drops item 1.
  ASSERT_TRUE(ChooseWithKeys(*dialog, kListBox, 3, MK_CONTROL));
  EXPECT_EQ(list.GetSelIndexes(), (std::vector<int>{1, 3}));
  ASSERT_TRUE(ChooseWithKeys(*dialog, kListBox, 4, MK_SHIFT));  // from the anchor, item 3
  EXPECT_EQ(list.GetSelIndexes(), (std::vector<int>{3, 4}));
  ASSERT_TRUE(Choose(*dialog, kListBox, 0));
  EXPECT_EQ(list.GetSelIndexes(), (std::vector<int>{0}));
  // One notification for each of the four inputs, however many items changed.
  EXPECT_EQ(log_.size(), 4u);
  EXPECT_EQ(list.SetSelIndex(2), LB_ERR);  // single-selection call on a multiple one
}

TEST_F(ControlsTest, ListBoxMousePressesSelectTheItemUnderThePoint) {
  auto dialog = MakeDialog();
  TListBox& list = Item<TListBox>(*dialog, kListBox);
  for (const char* item : {"a", "b", "c"}) list.AddString(item);
  const int height = list.GetItemHeight();
  // A press finds its item from the top index and the item height, as Win32's does.
  ASSERT_TRUE(list.UserMouse(WM_LBUTTONDOWN, TPoint(3, height + 1)));
  EXPECT_EQ(list.GetSelIndexes(), std::vector<int>{1});
  // With the top index at 0, y = 2 * height + 2 falls in item 2, and Ctrl adds it to item 1.
  ASSERT_TRUE(list.UserMouse(WM_LBUTTONDOWN, TPoint(3, 2 * height + 2), MK_CONTROL));
  EXPECT_EQ(list.GetSelIndexes(), (std::vector<int>{1, 2}));
  EXPECT_EQ(list.ItemPoint(2).y / height, 2);
  // Below the last item, and a right press: no change, no notification.
  const std::size_t notes = log_.size();
  // This y works out to index 3, one past the last item, so the press hits nothing.
  list.UserMouse(WM_LBUTTONDOWN, TPoint(3, 3 * height + 1));
  list.UserMouse(WM_RBUTTONDOWN, list.ItemPoint(0));
  EXPECT_EQ(list.GetSelIndexes(), (std::vector<int>{1, 2}));
  EXPECT_EQ(log_.size(), notes);
  // A double click: the press's LBN_SELCHANGE, then LBN_DBLCLK.
  list.UserMouse(WM_LBUTTONDOWN, list.ItemPoint(0));
  // The driver sends the press and the double click as separate messages, hence two more entries.
  list.UserMouse(WM_LBUTTONDBLCLK, list.ItemPoint(0));
  EXPECT_EQ(log_.size(), notes + 2);
  EXPECT_EQ(list.GetSelIndexes(), std::vector<int>{0});
}

TEST_F(ControlsTest, DropDownListTakesTextOnlyAsOneOfItsSortedItems) {
  auto dialog = MakeDialog();
  TComboBox& combo = Item<TComboBox>(*dialog, kDropList);
  combo.AddString("pear");
  combo.AddString("Apple");
  combo.AddString("fig");
  // Items were added as pear, Apple, fig but are held as Apple, fig, pear, which is why "fig" has
  // index 1 below.
  EXPECT_EQ(combo.GetString(0), "Apple");
  // The match ignores case, and the text then reads as the item is spelled, not as it was passed.
  combo.SetText("FIG");  // picks the item of that text
  EXPECT_EQ(combo.GetSelIndex(), 1);
  EXPECT_EQ(combo.GetText(), "fig");
  combo.SetText("plum");  // no such item: nothing changes
  EXPECT_EQ(combo.GetText(), "fig");
  // A drop-down list has no edit field to type into, so the driver refuses.
  EXPECT_FALSE(Type(*dialog, kDropList, "x"));
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace owltest
