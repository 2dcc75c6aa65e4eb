// The User Authorization page: its switch, the options password with its masked edit, the user,
// group and realm lists (extended selection) with their buttons and the realms' sort; the dialogs
// that edit their rows. The Access Control page: its switch, the rule pane with its buttons and the
// limits on one client's simultaneous downloads; the dialog of a rule.
#include "resources/access_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// LBS_NOTIFY makes the list report selection changes and double clicks to its parent. With
// LBS_EXTENDEDSEL several rows can be selected at once, so code that acts on the selection has to
// ask for all the selected items, not for a single current one.
constexpr DWORD kListBox = LBS_NOTIFY | LBS_EXTENDEDSEL | WS_VSCROLL | WS_TABSTOP;
// ES_WANTRETURN lets Enter start a new line in the box; without it Enter would press the dialog's
// default button, OK, in the middle of a list.
constexpr DWORD kLines = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP;
// ES_AUTOHSCROLL lets the text run past the visible width; without it typing stops at the edge of
// the box.
constexpr DWORD kLine = ES_AUTOHSCROLL | WS_TABSTOP;

// Three blocks stand one below the other, each a list with its own buttons in the column at x =
// 176: users 103, groups 105, realms 116. The button numbers do not follow the layout (the first
// list has 110, 106 and 109), so handlers must go by number and not by position. The three labels
// above the realm list are headings over one list box, and that list also gets a horizontal scroll
// bar for its longer rows. Help starts disabled.
DialogForm UserAuthorizationPage() {
  // The form gives its two titles, width and height, then its controls. A control row is kind,
  // number, the two texts (nullptr where there is no second one), x, y, width, height and, where
  // needed, style bits. Labels and frames carry -1 because no code has to find them by number.
  return {"UserAuthorization",
          "ﾕｰｻﾞ認証",
          252,
          230,
          {
              {K::CheckBox, 101, "UserAuthorization", "ユーザ認証", 6, 4, 104, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::CheckBox, 121, "Use Password:", "パスワード:", 112, 4, 66, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Edit, 122, "", nullptr, 180, 3, 66, 12, ES_PASSWORD | kLine},
              {K::Static, -1, "User/Password", "ユーザ/パスワード", 6, 18, 120, 9},
              {K::ListBox, 103, "", nullptr, 6, 28, 164, 46, kListBox},
              {K::Button, 110, "Add", "追加", 176, 28, 70, 14},
              {K::Button, 106, "ChangePasswd", "パスワード変更", 176, 44, 70, 14},
              {K::Button, 109, "Delete", "削除", 176, 60, 70, 14},
              {K::Static, -1, "Group", "グループ", 6, 78, 120, 9},
              {K::ListBox, 105, "", nullptr, 6, 88, 164, 46, kListBox},
              {K::Button, 107, "Add", "追加", 176, 88, 70, 14},
              {K::Button, 108, "EditMembers", "メンバー編集", 176, 104, 70, 14},
              {K::Button, 112, "Delete", "削除", 176, 120, 70, 14},
              {K::Static, -1, "AuthName", "認証名", 8, 138, 46, 9},
              {K::Static, -1, "Path", "パス", 56, 138, 46, 9},
              {K::Static, -1, "AuthUser/Group", "ユーザ/グループ", 104, 138, 66, 9},
              {K::ListBox, 116, "", nullptr, 6, 148, 164, 76, kListBox | WS_HSCROLL},
              {K::Button, 113, "Add", "追加", 176, 148, 70, 14},
              {K::Button, 114, "Edit", "編集", 176, 164, 70, 14},
              {K::Button, 115, "Delete", "削除", 176, 180, 70, 14},
              {K::Button, 120, "sort", "並べ替え", 176, 196, 70, 14},
              {K::Button, 9, "Help", "ヘルプ", 176, 212, 70, 14, WS_DISABLED},
          },
          {}};
}

// IDOK and IDCANCEL are the numbers Windows itself sends for Enter and Esc in a dialog, so both
// keys work here without a handler of their own. The password box has the same number, 102, as the
// one in the user dialog.
DialogForm OptionsPassword() {
  return {"Password",
          "ﾊﾟｽﾜｰﾄﾞ",
          180,
          58,
          {
              {K::Static, -1, "Password:", "パスワード:", 6, 9, 50, 9},
              {K::Edit, 102, "", nullptr, 58, 7, 116, 12, ES_PASSWORD | kLine},
              {K::Button, IDOK, "OK", nullptr, 68, 38, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 124, 38, 50, 14, WS_TABSTOP},
          },
          {}};
}

// Only the password box is masked; the name in 101 stays readable while it is typed.
DialogForm UserEntry() {
  return {"User/Password",
          "ﾕｰｻﾞ/ﾊﾟｽﾜｰﾄﾞ",
          190,
          76,
          {
              {K::Static, -1, "Username:", "ユーザ名:", 6, 9, 56, 9},
              {K::Edit, 101, "", nullptr, 64, 7, 120, 12, kLine},
              {K::Static, -1, "Password:", "パスワード:", 6, 27, 56, 9},
              {K::Edit, 102, "", nullptr, 64, 25, 120, 12, ES_PASSWORD | kLine},
              {K::Button, IDOK, "OK", nullptr, 78, 56, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 134, 56, 50, 14, WS_TABSTOP},
          },
          {}};
}

// Control numbers are unique within one dialog only: 102 is the multi-line member box here but a
// password box in the user dialog. The member box keeps Enter for itself, so from there OK is
// reached with Tab or the mouse.
DialogForm GroupEntry() {
  return {"Group/Members",
          "ｸﾞﾙｰﾌﾟ/ﾒﾝﾊﾞｰ",
          190,
          130,
          {
              {K::Static, -1, "Group: ", "グループ:", 6, 9, 56, 9},
              {K::Edit, 101, "", nullptr, 64, 7, 120, 12, kLine},
              {K::Static, -1, "Members:", "メンバー:", 6, 27, 56, 9},
              {K::Edit, 102, "", nullptr, 64, 25, 120, 80, kLines},
              {K::Button, IDOK, "OK", nullptr, 78, 110, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 134, 110, 50, 14, WS_TABSTOP},
          },
          {}};
}

// The numbers run against the layout: the name, at the top, is 102 and the path below it is 101.
// Code that fills or reads this dialog must not take them in visual order, or the two values
// change places.
DialogForm RealmEntry() {
  return {"AuthInfo",
          "認証情報",
          220,
          160,
          {
              {K::Static, -1, "AuthName:", "認証名:", 6, 9, 64, 9},
              {K::Edit, 102, "", nullptr, 72, 7, 142, 12, kLine},
              {K::Static, -1, "Path:", "パス:", 6, 27, 64, 9},
              {K::Edit, 101, "", nullptr, 72, 25, 142, 12, kLine},
              {K::Static, -1, "AuthUser/Group:", "ユーザ/グループ:", 6, 45, 64, 9},
              {K::Edit, 103, "", nullptr, 72, 43, 142, 76, kLines},
              {K::CheckBox, 104, "Allow PUT/DELETE", "PUT/DELETEを許可する", 72, 124, 142, 10,
               BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Button, IDOK, "OK", nullptr, 108, 140, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 164, 140, 50, 14, WS_TABSTOP},
          },
          {}};
}

// LVS_SHOWSELALWAYS keeps the chosen rule highlighted when the focus moves to Edit or Delete, so
// the user still sees which row the button will act on. The list is in report view, whose columns
// cannot be given in a template and have to be added at run time. Box 109 is indented under 106,
// to which it belongs. The size condition is split around its edit: English has "greater than" in
// front of the box, Japanese has its wording after it, so both labels must be changed together.
DialogForm AccessControlPage() {
  return {"AccessControl",
          "アクセス制御",
          252,
          218,
          {
              {K::CheckBox, 105, "AccessControl", "アクセス制御", 6, 4, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::ListView, 101, "", nullptr, 6, 18, 186, 104, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
              {K::Button, 102, "Add...", "追加...", 198, 18, 48, 14},
              {K::Button, 103, "Edit...", "編集...", 198, 36, 48, 14},
              {K::Button, 104, "Delete", "削除", 198, 54, 48, 14},
              {K::GroupBox, -1, "", nullptr, 6, 128, 240, 84},
              {K::CheckBox, 106, "Simultaneous Access Control for a client", "クライアントごとの同時アクセス制御",
               12, 138, 200, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::CheckBox, 109, "to the same file", "同じファイルへのアクセスのみ", 24, 152, 150, 10,
               BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Static, -1, "Max Number", "最大数", 24, 168, 98, 9},
              {K::Edit, 107, "", nullptr, 124, 166, 40, 12, ES_RIGHT | kLine},
              {K::Static, -1, "Extension", "拡張子", 24, 184, 98, 9},
              {K::Edit, 108, "", nullptr, 124, 182, 116, 12, kLine},
              {K::Static, -1, "File Size: greater than", "ファイルサイズ:", 24, 200, 98, 9},
              {K::Edit, 110, "", nullptr, 124, 198, 50, 12, ES_RIGHT | kLine},
              {K::Static, -1, "kB", "kB 以上", 178, 200, 40, 9},
          },
          {}};
}

// Allow and deny are separate multi-line boxes, 102 and 103, each taking several lines. The check
// box bears the same caption as the switch of the whole page but is number 104, where the page
// uses 105; the two must not be mixed up.
DialogForm RuleEntry() {
  return {"AccessControl",
          "アクセス制御",
          220,
          176,
          {
              {K::Static, -1, "Path: ", "パス:", 6, 9, 50, 9},
              {K::Edit, 101, "", nullptr, 58, 7, 156, 12, kLine},
              {K::Static, -1, "Allow IP:", "許可 IP:", 6, 27, 50, 9},
              {K::Edit, 102, "", nullptr, 58, 25, 156, 56, kLines},
              {K::Static, -1, "Deny IP:", "拒否 IP:", 6, 87, 50, 9},
              {K::Edit, 103, "", nullptr, 58, 85, 156, 56, kLines},
              {K::CheckBox, 104, "AccessControl", "アクセス制御", 58, 144, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Button, IDOK, "OK", nullptr, 108, 158, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 164, 158, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

// Registers the two pages first and then the entry dialogs, and returns the numbers of all the
// resources added, in that order. One form can yield several numbers, which is why each call's
// result is looped over.
std::vector<int> AddAccessDialogResources() {
  std::vector<int> ids = AddPageResources(1150, UserAuthorizationPage());
  for (int id : AddPageResources(1160, AccessControlPage())) ids.push_back(id);
  // Each row ties a form to the resource number it is registered under. A new entry dialog needs a
  // builder above and a row here; without the row its form is never registered.
  const struct {
    int englishResource;
    DialogForm form;
  } entries[] = {{3051, OptionsPassword()}, {3001, UserEntry()}, {3101, GroupEntry()},
                 {3201, RealmEntry()}, {3601, RuleEntry()}};
  // Taken by reference, so a form and its list of controls are not copied on each pass.
  for (const auto& entry : entries) {
    for (int id : AddEntryDialogResources(entry.englishResource, entry.form)) ids.push_back(id);
  }
  return ids;
}

}  // namespace resources
