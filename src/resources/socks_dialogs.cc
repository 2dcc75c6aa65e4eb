// The SOCKS page: the server's switch, port and time-out, the protocol versions, the users
// (name, password hash, allowed addresses) with their buttons, and the SOCKS log. The user
// dialog: the name, the password (masked) and the allowed addresses, one a line.
#include "resources/socks_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// Describes the SOCKS page and the dialog for one of its users as fixed control lists and
// registers both. The page shows the users in a pane, and the dialog holds the fields of a single
// user. AddSocksDialogResources joins the numbers of the page and the dialog into one list, the
// page's first.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP;

// The numbers do not follow the layout: the time-out near the top is 111, while the log's switch
// and path at the bottom are 109 and 110.
DialogForm SocksPage() {
  return {"SOCKS",
          nullptr,
          252,
          218,
          {
              {K::CheckBox, 101, "SOCKS Server", "SOCKSｻｰﾊﾞ", 6, 6, 70, 10, kBox},
              {K::Static, -1, "Port:", "ﾎﾟｰﾄ:", 84, 7, 24, 9},
              {K::Edit, 102, "", nullptr, 110, 5, 36, 12, kEdit},
              {K::Static, -1, "Connection Timeout:", "接続ﾀｲﾑｱｳﾄ:", 6, 24, 80, 9},
              {K::Edit, 111, "", nullptr, 88, 22, 36, 12, kEdit},
              {K::Static, -1, "sec", "秒", 128, 24, 20, 9},
              {K::CheckBox, 103, "SOCKS v4", nullptr, 6, 40, 60, 10, kBox},
              {K::CheckBox, 104, "SOCKS v5", nullptr, 70, 40, 60, 10, kBox},
              {K::Static, -1, "User/Password/IP", "ﾕｰｻﾞ/ﾊﾟｽﾜｰﾄﾞ/IP", 6, 56, 120, 9},
              {K::ListView, 105, "", nullptr, 6, 66, 186, 110,
               LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP},
              {K::Button, 106, "Add...", "追加...", 198, 66, 48, 14},
              {K::Button, 107, "Edit...", "編集...", 198, 84, 48, 14},
              {K::Button, 108, "Delete", "削除", 198, 102, 48, 14},
              {K::CheckBox, 109, "Log", "ﾛｸﾞ", 6, 186, 32, 10, kBox},
              {K::Edit, 110, "", nullptr, 40, 185, 206, 12, kEdit},
          },
          {}};
}

// The name is 102 and the password 101, the reverse of their order on screen. In the address
// field, ES_WANTRETURN makes Enter start a new line; without it Enter would press the default
// button, OK, and close the entry after one address. ES_PASSWORD only masks what is shown, and the
// field still holds the plain text.
DialogForm SocksEntry() {
  return {"SOCKS",
          nullptr,
          196,
          110,
          {
              {K::Static, -1, "Username:", "ﾕｰｻﾞ名:", 6, 8, 56, 9},
              {K::Edit, 102, "", nullptr, 64, 6, 126, 12, kEdit},
              {K::Static, -1, "Password:", "ﾊﾟｽﾜｰﾄﾞ:", 6, 24, 56, 9},
              {K::Edit, 101, "", nullptr, 64, 22, 126, 12, kEdit | ES_PASSWORD},
              {K::Static, -1, "IP Address:", "IPｱﾄﾞﾚｽ:", 6, 40, 56, 9},
              {K::Edit, 103, "", nullptr, 64, 38, 126, 44,
               ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP},
              {K::Button, IDOK, "OK", nullptr, 84, 90, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 140, 90, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

std::vector<int> AddSocksDialogResources() {
  std::vector<int> ids = AddPageResources(1230, SocksPage());
  // The user dialog takes two numbers from its base, 3901 and 3902.
  for (int id : AddEntryDialogResources(3901, SocksEntry())) ids.push_back(id);
  return ids;
}

}  // namespace resources
