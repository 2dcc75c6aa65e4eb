// The Aliases page: the host combo, the CGI alias pane and its buttons, the alias pane and its
// buttons, the pane of the implicit aliases and the .htm switch; the entry dialog of an alias or
// a CGI alias: its URL path, its folder and its switch.
#include "resources/alias_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

DialogForm AliasPage() {
  return {"Aliases",
          "エイリアス",
          252,
          218,
          {
              {K::ComboBox, 115, "", nullptr, 6, 4, 160, 60, CBS_DROPDOWNLIST | WS_VSCROLL},
              {K::Static, -1, "CGI Aliases", "CGI エイリアス", 6, 20, 120, 9},
              {K::ListView, 109, "", nullptr, 6, 30, 186, 52, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
              {K::Button, 110, "Add...", "追加...", 198, 30, 48, 14},
              {K::Button, 111, "Edit...", "編集...", 198, 48, 48, 14},
              {K::Button, 112, "Delete", "削除", 198, 66, 48, 14},
              {K::Static, -1, "Aliases", "エイリアス", 6, 86, 120, 9},
              {K::ListView, 101, "", nullptr, 6, 96, 186, 52, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
              {K::Button, 102, "Add...", "追加...", 198, 96, 48, 14},
              {K::Button, 103, "Edit...", "編集...", 198, 114, 48, 14},
              {K::Button, 104, "Delete", "削除", 198, 132, 48, 14},
              {K::ListView, 105, "", nullptr, 6, 154, 186, 40, LVS_REPORT | LVS_SINGLESEL},
              {K::CheckBox, 108, "Use .htm when .html not found", ".html が無いとき .htm を使う", 6, 200, 200, 10,
               BS_AUTOCHECKBOX | WS_TABSTOP},
          },
          {}};
}

DialogForm AliasEntry() {
  return {"Alias",
          "エイリアス",
          232,
          84,
          {
              {K::Static, -1, "VirtualPath", "仮想パス", 6, 8, 56, 9},
              {K::Edit, 101, "", nullptr, 64, 6, 162, 12, ES_AUTOHSCROLL | WS_TABSTOP},
              {K::Static, -1, "LocalPath:", "ローカルパス:", 6, 26, 56, 9},
              {K::Edit, 102, "", nullptr, 64, 24, 114, 12, ES_AUTOHSCROLL | WS_TABSTOP},
              {K::Button, 104, "Browse...", "参照...", 182, 23, 44, 14, WS_DISABLED},
              {K::CheckBox, 103, "use this Alias", "このエイリアスを使う", 6, 44, 150, 10,
               BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Button, IDOK, "OK", nullptr, 120, 64, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 176, 64, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

std::vector<int> AddAliasDialogResources() {
  std::vector<int> ids = AddPageResources(1110, AliasPage());
  for (int id : AddEntryDialogResources(3301, AliasEntry())) ids.push_back(id);
  return ids;
}

}  // namespace resources
