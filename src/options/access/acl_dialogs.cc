// The user, group and realm dialogs: their fields from a row, and the row from their fields.
#include "options/access/acl_dialogs.h"

#include "options/option_page.h"
#include "platform/owl/win_messages.h"
#include "shell/auth_rows.h"
#include "shell/resource_variants.h"
#include "shell/sdi_dec_frame.h"

namespace options_access {
namespace {

// Turns one stored access row into dialog fields, and the fields back into a row. AclRowDialog
// carries the shared OK path and calls the derived class's BuildRow; the derived SetupWindow works
// the other way, cutting the shown row at its colons with BeforeColon and AfterColon. The caller's
// string is held by reference and written only once a complete row of accepted length exists, just
// before the dialog closes. Name lists pass through ListToLines on the way in and LinesToList on
// the way out.
const shell::LocalText kNoInput("No Input", "入力なし");
const shell::LocalText kNoUserName("Input New UserName", "新しいﾕｰｻﾞ名を入力してください");
const shell::LocalText kNoGroupName("Input New GroupName", "新しいｸﾞﾙｰﾌﾟ名を入力してください");
const shell::LocalText kNoAuthName("Input New AuthName", "新しい認証名を入力してください");
const shell::LocalText kNoAuthNameOnEdit("Input New AuthrName", "新しい認証名を入力してください");
// Both texts spell the limit out, so they must change together with kLongestRow.
const shell::LocalText kRowTooLong(
    "The names are too long: a row holds at most 8191 bytes.",
    "名前が長すぎます。1 行は 8191 バイトまでです。");

// A user name and a password are read into 64-byte buffers.
constexpr int kShortField = 64;

// At most 63 bytes come back, since the last of the 64 holds the terminating zero.
std::string ShortField(const TWindow& dialog, int id) {
  char buffer[kShortField];
  const UINT length = dialog.GetDlgItemText(id, buffer, sizeof buffer);
  return std::string(buffer, length);
}

// Scans left to right and resumes behind each match, so inserted text is not searched again.
// `from` must not be empty: find would match at the same place forever.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start).append(to);
  }
  return out.append(text, start, std::string::npos);
}

// The text after position `from`, its leading blanks skipped.
std::string AfterBlanks(const std::string& text, std::size_t from) {
  if (from >= text.size()) return {};
  const std::size_t start = text.find_first_not_of(' ', from);
  return start == std::string::npos ? std::string() : text.substr(start);
}

// The row's parts at its ':'s: what stands before the first, and after it.
std::string BeforeColon(const std::string& row) { return row.substr(0, row.find(':')); }
// A row without a colon gives empty text here, while BeforeColon gives the whole row. "staff: ann"
// and "staff:ann" both give "ann".
std::string AfterColon(const std::string& row) {
  const std::size_t colon = row.find(':');
  return colon == std::string::npos ? std::string() : AfterBlanks(row, colon + 1);
}

}  // namespace

std::string LinesToList(const std::string& lines) { return ReplaceAll(lines, "\r\n", ", "); }

// Splits only at a comma followed by a blank: "ann, bob" becomes two lines, while "ann,bob" stays
// one.
std::string ListToLines(const std::string& list) { return ReplaceAll(list, ", ", "\r\n"); }

// --- The base

AclRowDialog::AclRowDialog(TWindow* parent, int englishResource, bool english, const std::string* shown,
                           std::string& row, const shell::LocalText& noInput)
    : TDialog(parent, shell::EntryDialogResource(englishResource, english)),
      english_(english),
      shown_(shown),
      row_(row),
      noInput_(noInput) {}

// The row is built in a local string, so the caller's stays as it was when the check refuses, the
// name is empty or the row is too long.
void AclRowDialog::CmOk() {
  if (!options::FindModuleWindows(*this).frame.CheckAdministrator()) return;
  std::string row;
  if (!BuildRow(row)) {
    MessageBox(noInput_.In(Japanese()), kNoInput.In(Japanese()), MB_OK);
    // Ending as a cancel gives the caller an answer other than IDOK, so it places no row in its
    // list.
    CmCancel();
    return;
  }
  // A row of exactly 8191 bytes still passes; size() counts bytes, not characters.
  if (row.size() > kLongestRow) {
    MessageBox(kRowTooLong.In(Japanese()), nullptr, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  row_ = row;
  TDialog::CmOk();
}

// --- Users

UserDialog::UserDialog(TWindow* parent, bool english, const std::string* shown, std::string& row)
    : AclRowDialog(parent, kUserDialog, english, shown, row, kNoUserName) {}

// Only the name can be shown again, because the row holds a hash and not the password. Since
// BuildRow makes a new hash on each OK, the password has to be typed again on every edit.
void UserDialog::SetupWindow() {
  AclRowDialog::SetupWindow();
  SetDlgItemText(kUserName, Shown() ? BeforeColon(*Shown()).c_str() : "");
  SetDlgItemText(kUserPassword, "");
}

bool UserDialog::BuildRow(std::string& row) {
  const std::string name = ShortField(*this, kUserName);
  const std::string password = ShortField(*this, kUserPassword);
  if (name.empty()) return false;
  // Every OK hashes with a fresh salt; an empty password is hashed like any other.
  row = shell::UserRow(name, shell::HashPassword(password));
  return true;
}

// --- Groups

GroupDialog::GroupDialog(TWindow* parent, bool english, const std::string* shown, std::string& row)
    : AclRowDialog(parent, kGroupDialog, english, shown, row, kNoGroupName) {}

void GroupDialog::SetupWindow() {
  AclRowDialog::SetupWindow();
  SetDlgItemText(kGroupName, Shown() ? BeforeColon(*Shown()).c_str() : "");
  SetDlgItemText(kGroupMembers, Shown() ? ListToLines(AfterColon(*Shown())).c_str() : "");
}

// The name "staff" with the lines "ann" and "bob" gives "staff:ann, bob", which SetupWindow can
// take apart again.
bool GroupDialog::BuildRow(std::string& row) {
  const std::string name = GetDlgItemText(kGroupName);
  const std::string members = LinesToList(GetDlgItemText(kGroupMembers));
  if (name.empty()) return false;
  row = name + ":" + members;
  return true;
}

// --- Realms

RealmDialog::RealmDialog(TWindow* parent, bool english, const std::string* shown, std::string& row,
                         const shell::LocalText& noInput)
    : AclRowDialog(parent, kRealmDialog, english, shown, row, noInput) {}

InputAcl::InputAcl(TWindow* parent, bool english, std::string& row)
    : RealmDialog(parent, english, nullptr, row, kNoAuthName) {}

EditAcl::EditAcl(TWindow* parent, bool english, const std::string& shown, std::string& row)
    : RealmDialog(parent, english, &shown, row, kNoAuthNameOnEdit) {}

void RealmDialog::SetupWindow() {
  AclRowDialog::SetupWindow();
  std::string authName, path, names;
  bool write = false;
  if (const std::string* row = Shown(); row != nullptr && !row->empty()) {
    // The first byte is the write flag and is cut off before the colons are searched.
    // "*Staff:/docs:ann, bob" gives write = true, the name "Staff", the path "/docs" and the two
    // lines "ann" and "bob".
    write = (*row)[0] == '*';
    const std::string rest = row->substr(1);
    authName = BeforeColon(rest);
    const std::string afterName = AfterColon(rest);
    path = BeforeColon(afterName);
    names = ListToLines(AfterColon(afterName));
  }
  SetDlgItemText(kRealmAuthName, authName.c_str());
  SetDlgItemText(kRealmPath, path.c_str());
  SetDlgItemText(kRealmNames, names.c_str());
  CheckDlgButton(kRealmWrite, write ? BST_CHECKED : BST_UNCHECKED);
}

bool RealmDialog::BuildRow(std::string& row) {
  const std::string authName = GetDlgItemText(kRealmAuthName);
  const std::string path = GetDlgItemText(kRealmPath);
  const std::string names = LinesToList(GetDlgItemText(kRealmNames));
  if (authName.empty()) return false;
  // The unticked box still writes a blank, because SetupWindow drops the first byte whatever it
  // is; without it the name would lose its first letter. Example: " Staff:/docs:ann, bob".
  row = std::string(1, IsDlgButtonChecked(kRealmWrite) == BST_CHECKED ? '*' : ' ') + authName + ":" + path + ":" +
        names;
  return true;
}

}  // namespace options_access
