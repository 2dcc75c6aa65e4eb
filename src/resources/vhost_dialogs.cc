// The Virtual Host page: the virtual-host switch, the host list and its buttons; the entry dialog
// of a host: its name, address pattern, port, document root and switch.
#include "resources/vhost_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// Describes the Virtual Host page and the dialog for one host as fixed control lists and registers
// both. The page has the overall switch and the list of hosts, and the dialog has the fields of a
// single host. The two number their controls separately: 101 is the switch on the page but the
// host name in the dialog.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;

// Edit is 105 and Delete 104, although Edit stands above Delete.
DialogForm VHostPage() {
  return {"Virtual Host",
          "仮想ホスト",
          252,
          218,
          {
              {K::CheckBox, 101, "Virtual Host", "仮想ホスト", 6, 4, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::ListView, 102, "", nullptr, 6, 18, 186, 194, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
              {K::Button, 103, "Add...", "追加...", 198, 18, 48, 14},
              {K::Button, 105, "Edit...", "編集...", 198, 36, 48, 14},
              {K::Button, 104, "Delete", "削除", 198, 54, 48, 14},
          },
          {}};
}

// Rows follow at steps of 18, from 6 for the name to 96 for the buttons, which end at 110 and
// leave 6 below. A new row needs 18 more in the height of 116.
DialogForm VHostEntry() {
  return {"VirtualHost",
          "仮想ホスト",
          232,
          116,
          {
              {K::Static, -1, "Hostname :", "ホスト名:", 6, 8, 84, 9},
              {K::Edit, 101, "", nullptr, 92, 6, 134, 12, kEdit},
              {K::Static, -1, "IP Address :", "IP アドレス:", 6, 26, 84, 9},
              {K::Edit, 102, "", nullptr, 92, 24, 80, 12, kEdit},
              {K::Static, -1, "Port :", "ポート:", 6, 44, 84, 9},
              {K::Edit, 105, "", nullptr, 92, 42, 40, 12, kEdit},
              {K::Static, -1, "Document Root :", "ドキュメントルート:", 6, 62, 84, 9},
              {K::Edit, 107, "", nullptr, 92, 60, 134, 12, kEdit},
              {K::CheckBox, 103, "Use this VirtualHost", "この仮想ホストを使う", 6, 78, 150, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Button, IDOK, "OK", nullptr, 120, 96, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 176, 96, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

std::vector<int> AddVHostDialogResources() {
  std::vector<int> ids = AddPageResources(1600, VHostPage());
  // The dialog takes 3401 and 3402, after the page's three numbers.
  for (int id : AddEntryDialogResources(3401, VHostEntry())) ids.push_back(id);
  return ids;
}

}  // namespace resources
