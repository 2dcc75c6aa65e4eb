// The Gateway page: per protocol (SMTP, POP3, FTP, TELNET) its switch, its list of gateways and
// their Add, Edit and Delete buttons, and the gateway log. Only the SMTP list shows its column
// headings. The entry dialog: the port the gateway listens on, the server it relays to with its
// port, the user names (one a line) and the delimiters.
#include "resources/gateway_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kList = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP;

// One protocol's switch, list and buttons, from y down.
void AddProtocol(std::vector<ControlForm>& controls, const char* name, int box, int list, bool headings,
                 int add, int edit, int del, int y) {
  controls.push_back({K::CheckBox, box, name, nullptr, 6, y + 2, 44, 10, kBox});
  controls.push_back({K::ListView, list, "", nullptr, 52, y, 144, 42, kList | (headings ? 0 : LVS_NOCOLUMNHEADER)});
  controls.push_back({K::Button, add, "Add", "追加", 200, y, 46, 13});
  controls.push_back({K::Button, edit, "Edit", "編集", 200, y + 14, 46, 13});
  controls.push_back({K::Button, del, "Delete", "削除", 200, y + 28, 46, 13});
}

DialogForm GatewayPage() {
  DialogForm form{"Gateway", "ｹﾞｰﾄｳｪｲ", 252, 218, {}, {}};
  AddProtocol(form.controls, "SMTP", 101, 111, true, 116, 117, 119, 4);
  AddProtocol(form.controls, "POP3", 110, 112, false, 120, 122, 124, 50);
  AddProtocol(form.controls, "FTP", 102, 104, false, 105, 106, 107, 96);
  AddProtocol(form.controls, "TELNET", 108, 109, false, 114, 115, 118, 142);
  form.controls.push_back({K::Static, -1, "Gateway:", "ｹﾞｰﾄｳｪｲ:", 6, 191, 40, 9});
  form.controls.push_back({K::CheckBox, 103, "Log:", "ﾛｸﾞ:", 48, 190, 34, 10, kBox});
  form.controls.push_back({K::Edit, 113, "", nullptr, 84, 189, 162, 12, kEdit});
  form.controls.push_back({K::Button, 9, "Help", "ﾍﾙﾌﾟ", 200, 204, 46, 13});
  return form;
}

DialogForm GatewayEntry() {
  return {"Gateway",
          "ｹﾞｰﾄｳｪｲ",
          196,
          140,
          {
              {K::Static, -1, "Receive Port:", "受ﾎﾟｰﾄ:", 6, 8, 58, 9},
              {K::Edit, 101, "", nullptr, 66, 6, 40, 12, kEdit},
              {K::Static, -1, "Hostname:", "ﾎｽﾄ名:", 6, 24, 58, 9},
              {K::Edit, 102, "", nullptr, 66, 22, 124, 12, kEdit},
              {K::Static, -1, "Port:", "ﾎﾟｰﾄ:", 6, 40, 58, 9},
              {K::Edit, 103, "", nullptr, 66, 38, 40, 12, kEdit},
              {K::Static, 105, "Delimiter(s):", "区切文字:", 6, 56, 58, 9},
              {K::Edit, 106, "", nullptr, 66, 54, 40, 12, kEdit},
              {K::Static, -1, "usernames:", "ﾕｰｻﾞ名:", 6, 72, 58, 9},
              {K::Edit, 104, "", nullptr, 66, 70, 124, 42,
               ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP},
              {K::Button, IDOK, "OK", nullptr, 84, 120, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 140, 120, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

std::vector<int> AddGatewayDialogResources() {
  std::vector<int> ids = AddPageResources(1220, GatewayPage());
  for (int id : AddEntryDialogResources(3801, GatewayEntry())) ids.push_back(id);
  return ids;
}

}  // namespace resources
