// The User Authorization page: its lists' presses and popup, the options-password lock, the sort,
// the Apply and the registry writer.
#include "options/access/acl_page.h"

#include <mutex>

#include "options/access/acl_dialogs.h"
#include "options/access/realm_sort.h"
#include "options/registry_writers.h"
#include "platform/owl/edit.h"
#include "platform/owl/menu.h"
#include "platform/owl/win_functions.h"
#include "shell/auth_rows.h"
#include "shell/resource_variants.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_access {

using options::OpenPageKey;
using options::SetOnOff;
namespace {

// Keeps the users, groups and realms in three list boxes that serve as the working copy of the
// settings' rows. Presses and popup commands lead to RunInput, RunEdit or DeleteSelected, which
// change only the boxes; StoreSettings then swaps the rows into the settings, and WriteRegistry
// writes out what the settings hold, so it has to come second. Question compares the boxes with
// the settings and so has a meaning only before StoreSettings. The options password goes its own
// way: switching it changes the settings and the store at once. ListLock guards the row vectors,
// which connection threads also use.
const shell::LocalText kAccessControlChanged("Access control will be changed, and restart server...",
                                             "ｱｸｾｽ制御ｵﾌﾟｼｮﾝを変更しｻｰﾊﾞを再起動します...");
const shell::LocalText kHtPasswdChanged("HtPasswd will be changed, and restart server",
                                        "基本認証ｵﾌﾟｼｮﾝを変更しｻｰﾊﾞを再起動します...");
const shell::LocalText kAddItem("&Add..", "追加..");
const shell::LocalText kChangePasswordItem("&Change Password..", "ﾊﾟｽﾜｰﾄﾞ変更..");
const shell::LocalText kEditMembersItem("&Edit Members..", "ﾒﾝﾊﾞｰ編集..");
const shell::LocalText kEditItem("&Edit..", "編集..");
const shell::LocalText kDeleteItem("&Delete", "削除");

// The options password is read into a 64-byte buffer.
constexpr int kPasswordBuffer = 64;

struct ListButtons {
  int add, edit, remove;
};

// Realms leave the switch and share the final return, so that every path returns a value. A kind
// added later without its own case would silently get the realm buttons.
ListButtons ButtonsOf(AclListKind kind) {
  switch (kind) {
    case AclListKind::kUsers: return {kUserAdd, kUserEdit, kUserDelete};
    case AclListKind::kGroups: return {kGroupAdd, kGroupEdit, kGroupDelete};
    case AclListKind::kRealms: break;
  }
  return {kRealmAdd, kRealmEdit, kRealmDelete};
}

// Returns at most 63 bytes. The password dialog and the page's edit both read through here, so a
// longer password is cut at the same place when it is set and when it is checked.
std::string ReadPassword(const TWindow& window, int id) {
  char buffer[kPasswordBuffer];
  const UINT length = window.GetDlgItemText(id, buffer, sizeof buffer);
  return std::string(buffer, length);
}

// Appends to what the box already holds, which is why CmSortAuthInfo clears it first.
void FillList(TListBox& list, const std::vector<std::string>& rows) {
  for (const std::string& row : rows) list.AddString(row.c_str());
}

}  // namespace

// --- Placing a dialog's row

void PlaceInputRow(TListBox& list, const std::string& row) {
  const std::vector<int> selected = list.GetSelIndexes();
  // With rows 2 and 4 selected the new row goes in at 3, behind the first of them; with none
  // selected, -1 appends it.
  list.InsertString(row.c_str(), selected.empty() ? -1 : selected.front() + 1);
}

// Replaces the first selected row in place: deleting row 1 and inserting at 1 leaves the other
// rows in their order. With no selection the row is appended.
void PlaceEditRow(TListBox& list, const std::string& row) {
  const std::vector<int> selected = list.GetSelIndexes();
  int at = -1;
  if (!selected.empty()) {
    at = selected.front();
    list.DeleteString(at);
  }
  // The index is taken from InsertString because `at` may still be -1 here, and SetSel with -1
  // would address all rows instead of the new one.
  at = list.InsertString(row.c_str(), at);
  list.SetSel(at, true);
}

// --- The list boxes

DEFINE_RESPONSE_TABLE1(AclListBox, TListBox)
  EV_WM_LBUTTONDOWN,
  EV_WM_RBUTTONDOWN,
  EV_WM_LBUTTONDBLCLK,
  EV_WM_SETFOCUS,
  EV_COMMAND(kCmAclAdd, CmAdd),
  EV_COMMAND(kCmAclEdit, CmEdit),
  EV_COMMAND(kCmAclDelete, CmDelete),
END_RESPONSE_TABLE;

AclListBox::AclListBox(httpOptAcl* page, int id, AclListKind kind) : TListBox(page, id), page_(*page), kind_(kind) {}

std::vector<std::string> AclListBox::Rows() const {
  std::vector<std::string> rows;
  for (int i = 0; i < GetCount(); ++i) rows.push_back(GetString(i));
  return rows;
}

// Gives the index of the row at a client position, or -1. With 16-pixel rows and row 3 at the top,
// y = 40 gives 3 + 40 / 16 = 5. Only y is tested, not x.
int AclListBox::RowUnder(const TPoint& point) const {
  const int height = GetItemHeight();
  // Also catches an empty list and a height of 0, since y >= 0 then holds, so the division below
  // never has a zero divisor.
  if (point.y < 0 || point.y >= height * GetCount()) return -1;
  const int row = GetTopIndex() + point.y / height;
  // A scrolled list can pass the test above and still have no row there: with 5 rows, the 5 of the
  // example is refused.
  return row < GetCount() ? row : -1;
}

// Remembers the row whose text RunEdit will show, and turns on the list's Edit and Delete buttons.
// `row` must be a valid index, as the callers check with RowUnder.
void AclListBox::Track(int row, UINT modKeys) {
  tracked_ = row;
  // With Ctrl or Shift the box's own extended selection stands; a plain press selects the row only.
  if ((modKeys & (MK_CONTROL | MK_SHIFT)) == 0) {
    // Index -1 clears the selection of all rows, so that the pressed row ends up as the only one.
    SetSel(-1, false);
    SetSel(row, true);
  }
  page_.EnableEditDelete(*this, true);
}

void AclListBox::EvLButtonDown(UINT modKeys, const TPoint& point) {
  // The box handles the press first, so that the selection made by Track is the one that remains.
  DefaultProcessing();
  if (const int row = RowUnder(point); row >= 0) Track(row, modKeys);
}

void AclListBox::EvRButtonDown(UINT modKeys, const TPoint& point) {
  // Masking out Ctrl and Shift makes a right press always select its row alone. A press below the
  // rows keeps the selection, and the menu still opens so that a row can be added.
  if (const int row = RowUnder(point); row >= 0) Track(row, modKeys & ~(MK_CONTROL | MK_SHIFT));
  const bool japanese = !page_.English();
  const shell::LocalText& edit = kind_ == AclListKind::kUsers    ? kChangePasswordItem
                                 : kind_ == AclListKind::kGroups ? kEditMembersItem
                                                                 : kEditItem;
  TPopupMenu menu;
  menu.AppendMenu(MF_STRING, kCmAclAdd, kAddItem.In(japanese));
  menu.AppendMenu(MF_STRING, kCmAclEdit, edit.In(japanese));
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, kCmAclDelete, kDeleteItem.In(japanese));
  POINT screen{point.x, point.y};
  // The press arrives in client coordinates, but the menu is placed in screen coordinates. The
  // chosen command comes back to this box through its response table.
  ClientToScreen(GetHandle(), &screen);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, TPoint(screen.x, screen.y), 0, GetHandle());
}

void AclListBox::EvLButtonDblClk(UINT, const TPoint& point) {
  DefaultProcessing();
  // The second press of a double click arrives as this message and not as a button press, so the
  // row is recorded here too.
  if (const int row = RowUnder(point); row >= 0) tracked_ = row;
  page_.RunEdit(*this);
}

// Focus can arrive without a press, so the row under the mouse pointer, if there is one, becomes
// the tracked row. The selection is left alone.
void AclListBox::EvSetFocus(HWND) {
  DefaultProcessing();
  if (GetCount() == 0) return;
  POINT mouse{0, 0};
  if (!GetCursorPos(&mouse) || !ScreenToClient(GetHandle(), &mouse)) return;
  // RowUnder does not look at x, so a pointer left of the box has to be ruled out here.
  if (mouse.x < 0) return;
  if (const int row = RowUnder(TPoint(mouse.x, mouse.y)); row >= 0) {
    tracked_ = row;
    page_.EnableEditDelete(*this, true);
  }
}

void AclListBox::CmAdd() { page_.RunInput(*this); }

void AclListBox::CmEdit() { page_.RunEdit(*this); }

void AclListBox::CmDelete() { page_.DeleteSelected(*this); }

// --- The options password's dialog

InputAclPass::InputAclPass(httpOptAcl* page, bool english, std::string& hash)
    : TDialog(page, shell::EntryDialogResource(kOptionsPasswordDialog, english)), page_(*page), hash_(hash) {}

void InputAclPass::SetupWindow() {
  TDialog::SetupWindow();
  // A cancelled dialog thus leaves an empty hash, which CmUsePassword takes as "no password set".
  hash_.clear();
}

void InputAclPass::CmOk() {
  if (!page_.Frame().CheckAdministrator()) return;
  const std::string password = ReadPassword(*this, kOptionsPasswordEdit);
  // The page's masked edit shows what was set; its change notification runs the unlock check.
  page_.SetDlgItemText(kPasswordEdit, password.c_str());
  // OK on a blank field gives an empty hash, not the hash of an empty text, so it counts as a
  // cancel. The caller stores the hash only after the dialog has closed.
  hash_ = password.empty() ? std::string() : shell::HashPassword(password);
  TDialog::CmOk();
}

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptAcl, OptionPage)
  EV_BN_CLICKED(kAclSwitch, EvChanged),
  EV_BN_CLICKED(kUsePassword, CmUsePassword),
  EV_EN_CHANGE(kPasswordEdit, CmPasswordTyped),
  EV_BN_CLICKED(kUserAdd, CmAddUser),
  EV_BN_CLICKED(kUserEdit, CmChangePasswd),
  EV_BN_CLICKED(kUserDelete, CmDeleteUser),
  EV_BN_CLICKED(kGroupAdd, CmAddGroup),
  EV_BN_CLICKED(kGroupEdit, CmEditMembers),
  EV_BN_CLICKED(kGroupDelete, CmDeleteGroup),
  EV_BN_CLICKED(kRealmAdd, CmAddAuthInfo),
  EV_BN_CLICKED(kRealmEdit, CmEditAuthInfo),
  EV_BN_CLICKED(kRealmDelete, CmDeleteAuthInfo),
  EV_BN_CLICKED(kRealmSort, CmSortAuthInfo),
  EV_LBN_SELCHANGE(kUserList, EvChanged),
  EV_LBN_SELCHANGE(kGroupList, EvChanged),
  EV_LBN_SELCHANGE(kRealmList, EvChanged),
  EV_LBN_SELCANCEL(kUserList, EvSelCancel),
  EV_LBN_SELCANCEL(kGroupList, EvSelCancel),
  EV_LBN_SELCANCEL(kRealmList, EvSelCancel),
END_RESPONSE_TABLE;

httpOptAcl::httpOptAcl(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource),
      users_(new AclPasswd(this)),
      groups_(new AclGroup(this)),
      realms_(new AclHTPasswd(this)) {}

void httpOptAcl::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  CheckDlgButton(kUsePassword, s.SetPass ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kPasswordEdit, "");
  if (!s.SetPass) GetDlgItem(kPasswordEdit)->EnableWindow(false);
  CheckDlgButton(kAclSwitch, s.ACL ? BST_CHECKED : BST_UNCHECKED);
  {
    // A shared lock is enough, as the rows are only copied into the boxes.
    std::shared_lock lock(s.ListLock);
    FillList(*realms_, s.HTPasswdRows);
    FillList(*users_, s.PasswdRows);
    FillList(*groups_, s.GroupRows);
  }
  for (AclListBox* list : {static_cast<AclListBox*>(users_), static_cast<AclListBox*>(groups_),
                           static_cast<AclListBox*>(realms_)}) {
    GetDlgItem(ButtonsOf(list->ListKind()).add)->EnableWindow(true);
    EnableEditDelete(*list, false);
    list->SetTrackedRow(0);
  }
  sortDirection_ = 0;
  locked_ = false;
  // Has to follow the loop above, which enables the Add buttons that a locked page must keep off.
  if (s.SetPass) EnableControls(false);
}

// The password edit is left out on purpose: typing there is the way to unlock the page. The Edit
// and Delete buttons are left out too; SetupWindow turns them off, and they come on when a row is
// tracked, which a disabled list does not let the user do.
void httpOptAcl::EnableControls(bool on) {
  locked_ = !on;
  for (int id : {static_cast<int>(kAclSwitch), static_cast<int>(kUsePassword), static_cast<int>(kRealmSort),
                 static_cast<int>(kUserList), static_cast<int>(kGroupList), static_cast<int>(kRealmList),
                 static_cast<int>(kUserAdd), static_cast<int>(kGroupAdd), static_cast<int>(kRealmAdd)}) {
    if (TWindow* control = GetDlgItem(id)) control->EnableWindow(on);
  }
}

void httpOptAcl::EnableEditDelete(const AclListBox& list, bool enable) {
  const ListButtons buttons = ButtonsOf(list.ListKind());
  for (int id : {buttons.edit, buttons.remove}) {
    if (TWindow* button = GetDlgItem(id)) button->EnableWindow(enable);
  }
}

// A null `hash` leaves the stored "Password" value untouched. When the key cannot be opened
// nothing is written, and the settings in memory keep the new state.
void httpOptAcl::WriteLock(bool on, const std::string* hash) {
  const shell::Settings& s = settings();
  shell::RegKey acl;
  if (OpenPageKey(acl, s.KeyAccess, s.ProfileName, "ACL") != ERROR_SUCCESS) return;
  SetOnOff(acl, "SetPass", on ? 1 : 0);
  if (hash != nullptr) acl.SetText("Password", *hash);
}

// Works as a toggle on the SetPass setting, not on the state of the check box. Neither
// StoreSettings nor WriteRegistry touches SetPass, so both directions have to be written here.
void httpOptAcl::CmUsePassword() {
  shell::Settings& s = settings();
  TWindow* edit = GetDlgItem(kPasswordEdit);
  if (s.SetPass) {
    // The old hash stays in the settings and the store: only the lock goes.
    s.SetPass = 0;
    WriteLock(false, nullptr);
    edit->EnableWindow(false);
    return;
  }
  newHash_.clear();
  InputAclPass dialog(this, English(), newHash_);
  dialog.Execute();
  // The hash decides, not the answer of Execute: it is filled only by OK with a password typed.
  // The controls stay enabled after that; the lock takes effect when SetupWindow next runs.
  if (!newHash_.empty()) {
    s.SetPass = 1;
    edit->EnableWindow(true);
    s.ACLPassword = newHash_;
    WriteLock(true, &s.ACLPassword);
  } else {
    s.SetPass = 0;
    // Brings the box back in line with SetPass after a cancel or a blank password.
    CheckDlgButton(kUsePassword, BST_UNCHECKED);
    edit->EnableWindow(false);
  }
}

void httpOptAcl::CmPasswordTyped() {
  const std::string typed = ReadPassword(*this, kPasswordEdit);
  // Clearing the field, as SetupWindow does, is not an attempt to unlock.
  if (typed.empty()) return;
  // A stored hash that is empty or whose salt crypt refuses matches nothing.
  if (shell::CheckPassword(typed, settings().ACLPassword)) EnableControls(true);
}

// The dialog fills `row` through a reference before Execute returns. Any answer but IDOK leaves
// the list as it was.
void httpOptAcl::RunInput(AclListBox& list) {
  std::string row;
  const bool english = English();
  int answer = IDCANCEL;
  switch (list.ListKind()) {
    case AclListKind::kUsers: answer = InputPassword(this, english, row).Execute(); break;
    case AclListKind::kGroups: answer = InputGroup(this, english, row).Execute(); break;
    case AclListKind::kRealms: answer = InputAcl(this, english, row).Execute(); break;
  }
  if (answer == IDOK) PlaceInputRow(list, row);
}

void httpOptAcl::RunEdit(AclListBox& list) {
  // A copy that has to live as long as the dialog, because the Edit dialogs keep its address and
  // read it in SetupWindow.
  const std::string shown = list.GetString(list.TrackedRow());
  std::string row;
  const bool english = English();
  int answer = IDCANCEL;
  switch (list.ListKind()) {
    case AclListKind::kUsers: answer = EditPassword(this, english, shown, row).Execute(); break;
    case AclListKind::kGroups: answer = EditGroup(this, english, shown, row).Execute(); break;
    case AclListKind::kRealms: answer = EditAcl(this, english, shown, row).Execute(); break;
  }
  if (answer == IDOK) PlaceEditRow(list, row);
}

void httpOptAcl::DeleteSelected(AclListBox& list) {
  const std::vector<int> selected = list.GetSelIndexes();
  // Runs from the last index back, because each deletion moves the later rows up: with 1 and 3
  // selected, deleting 1 first would turn row 3 into row 2.
  for (auto at = selected.rbegin(); at != selected.rend(); ++at) list.DeleteString(*at);
  // The deleted rows were the selection, so nothing is left for Edit and Delete to act on until a
  // row is tracked again.
  EnableEditDelete(list, false);
}

void httpOptAcl::CmSortAuthInfo() {
  SetChanged();
  // The first press after SetupWindow finds 0 and asks for descending order, the next for
  // ascending, and so on in turn.
  const bool descending = sortDirection_ == 0;
  sortDirection_ = descending ? 1 : 0;
  const std::vector<std::string> rows = SortRealmRows(realms_->Rows(), descending);
  realms_->ClearList();
  FillList(*realms_, rows);
}

// Compares row by row and in order, so sorting the realms alone can already count as a change.
bool httpOptAcl::ListsDiffer() const {
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  return users_->Rows() != s.PasswdRows || groups_->Rows() != s.GroupRows || realms_->Rows() != s.HTPasswdRows;
}

// Gives the text to ask before the change, or empty text when there is nothing to ask. The access
// switch is tested first, so when both it and the lists have changed only its question appears.
std::string httpOptAcl::Question() {
  const bool japanese = !English();
  const BYTE box = IsDlgButtonChecked(kAclSwitch) == BST_CHECKED ? 1 : 0;
  if (box != settings().ACL) return kAccessControlChanged.In(japanese);
  if (ListsDiffer()) return kHtPasswdChanged.In(japanese);
  return {};
}

void httpOptAcl::StoreSettings() {
  shell::Settings& s = settings();
  s.ACL = IsDlgButtonChecked(kAclSwitch) == BST_CHECKED ? 1 : 0;
  // Declared before the lock and so destroyed after it is released: the old rows, swapped into
  // these vectors, are freed without holding up other threads.
  std::vector<std::string> realms = realms_->Rows(), users = users_->Rows(), groups = groups_->Rows();
  // Built before the lock is taken: a connection thread waits only for the swap.
  std::unique_lock lock(s.ListLock);
  s.HTPasswdRows.swap(realms);
  // Each count changes under the same lock as its rows, so a reader holding the lock never sees
  // one without the other.
  s.HTPasswdCount = static_cast<DWORD>(s.HTPasswdRows.size());
  s.PasswdRows.swap(users);
  s.PasswdCount = static_cast<DWORD>(s.PasswdRows.size());
  s.GroupRows.swap(groups);
  s.GroupCount = static_cast<DWORD>(s.GroupRows.size());
}

void httpOptAcl::WriteRegistry() {
  const shell::Settings& s = settings();
  shell::RegKey acl;
  if (OpenPageKey(acl, s.KeyAccess, s.ProfileName, "ACL") == ERROR_SUCCESS) SetOnOff(acl, "", s.ACL);
  // Held until the end of the method, because the table below refers to the settings' vectors and
  // does not copy them.
  std::shared_lock lock(s.ListLock);
  const struct {
    const char* key;
    const std::vector<std::string>& rows;
  } lists[] = {{"ACL\\HTPasswd", s.HTPasswdRows}, {"ACL\\Passwd", s.PasswdRows}, {"ACL\\Group", s.GroupRows}};
  // Values numbered from the new count up stay: the loader reads only Count of them.
  for (const auto& list : lists) {
    shell::RegKey key;
    // A list whose key cannot be opened is skipped, and the others are still written.
    if (OpenPageKey(key, s.KeyAccess, s.ProfileName, list.key) != ERROR_SUCCESS) continue;
    // Three rows give Count = 3 and the values "0", "1" and "2".
    key.SetDword("Count", static_cast<DWORD>(list.rows.size()));
    for (std::size_t i = 0; i < list.rows.size(); ++i) key.SetText(std::to_string(i).c_str(), list.rows[i]);
  }
}

}  // namespace options_access
