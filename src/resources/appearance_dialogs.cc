// The Appearance/Index page: how the program shows itself (the icon box, the tray, taskbar and
// window buttons, the indicator, the hot key, the language), the directory index options, the
// error message options, the host-name lookup at start-up and the CGI/SSI parameters. Every radio
// button of the page belongs to one group (only the first starts it), as the page expects.
#include "resources/appearance_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// An automatic check box flips its own mark on a click. Each one carries WS_TABSTOP, so the Tab
// key stops at every box separately.
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP;
// WS_GROUP and WS_TABSTOP are left out because only the first button of a group needs them, and
// 108 adds both itself. A group runs from one WS_GROUP control to the next in template order, so
// WS_GROUP in this constant would make each radio button a group of its own, and choosing one
// would no longer clear another.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
// ES_AUTOHSCROLL lets the text run past the visible width of the box; without it typing would stop
// at the right edge.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;

// The texts of both languages stand side by side here, and VariantTemplate picks one per resource.
// A null Japanese text, as for SERVER_CONFIG or Error401:, leaves the English one in 1102 too. Ids
// other than -1 must stay unique, because a variant change applies to every control that carries
// its id.
DialogForm AppearancePage() {
  // The order of the rows is also the Tab order, so a new control goes where the user should reach
  // it. WS_DISABLED in a control's own row, as on 116, holds in all three variants, while an entry
  // in the last list touches one: 103 is disabled in 1101 and stays enabled in 1100 and 1102.
  return {"Appearance/Index",
          "表示/インデックス",
          340,
          236,
          {
              {K::GroupBox, -1, "Appearance", "表示", 4, 2, 160, 96},
              {K::CheckBox, 131, "Appears on :", "表示する :", 10, 12, 148, 10, kBox},
              {K::RadioButton, 108, "Tray", "トレイ", 18, 24, 56, 10, kRadio | WS_GROUP | WS_TABSTOP},
              {K::RadioButton, 109, "TaskBar", "タスクバー", 18, 36, 56, 10, kRadio},
              {K::RadioButton, 110, "Window", "ウィンドウ", 18, 48, 56, 10, kRadio},
              {K::CheckBox, 101, "with Indicator", "インジケータ付き", 76, 24, 84, 10, kBox},
              {K::Static, -1, "Hotkey:", "ホットキー:", 10, 64, 50, 9},
              {K::HotKey, 104, "", nullptr, 62, 62, 96, 12, WS_TABSTOP},
              {K::RadioButton, 102, "English", "英語", 10, 80, 60, 10, kRadio},
              {K::RadioButton, 103, "Japanese", "日本語", 76, 80, 80, 10, kRadio},
              {K::GroupBox, -1, "Startup", "起動時", 4, 100, 160, 26},
              {K::CheckBox, 121, "Get Hostname", "ホスト名を取得する", 10, 111, 148, 10, kBox},
              {K::GroupBox, -1, "CGI/SSI Parameters", "CGI/SSI パラメータ", 4, 128, 160, 52},
              {K::CheckBox, 125, "SERVER_CONFIG", nullptr, 10, 139, 148, 10, kBox},
              {K::CheckBox, 126, "Pragma:no-cache", nullptr, 10, 151, 148, 10, kBox},
              {K::CheckBox, 127, "Last-Modified:", nullptr, 10, 163, 148, 10, kBox},
              {K::GroupBox, -1, "Index", "インデックス", 168, 2, 168, 118},
              {K::CheckBox, 122, "Show Index List (Directory List)", "一覧を表示 (ディレクトリ一覧)", 174, 12, 158, 10,
               kBox},
              {K::CheckBox, 130, "for dir w/ACL", "ACL のあるディレクトリのみ", 182, 24, 150, 10, kBox},
              {K::CheckBox, 111, "when .www_browsable exists", ".www_browsable があるとき", 182, 36, 150, 10, kBox},
              {K::Edit, 129, "", nullptr, 190, 48, 142, 12, kEdit},
              {K::CheckBox, 113, "Sort by", "並べ替え", 174, 64, 46, 10, kBox},
              {K::RadioButton, 115, "Name", "名前", 220, 64, 46, 10, kRadio},
              {K::RadioButton, 116, "Time", "時刻", 268, 64, 46, 10, kRadio | WS_DISABLED},
              {K::CheckBox, 114, "Reverse", "逆順", 174, 76, 80, 10, kBox},
              {K::Static, -1, "Title:", "タイトル:", 174, 91, 40, 9},
              {K::Edit, 117, "", nullptr, 216, 89, 116, 12, kEdit},
              {K::Static, -1, "Parent:", "上位:", 174, 105, 40, 9},
              {K::Edit, 128, "", nullptr, 216, 103, 116, 12, kEdit},
              {K::GroupBox, -1, "Messages", "メッセージ", 168, 122, 168, 86},
              {K::CheckBox, 118, "Show ServerName/Version on Messages", "サーバ名/版をメッセージに表示", 174, 132,
               158, 10, kBox},
              {K::CheckBox, 105, "Error401:", nullptr, 174, 147, 56, 10, kBox},
              {K::Edit, 106, "", nullptr, 232, 146, 100, 12, kEdit},
              {K::CheckBox, 107, "Error403:", nullptr, 174, 162, 56, 10, kBox},
              {K::Edit, 112, "", nullptr, 232, 161, 100, 12, kEdit},
              {K::CheckBox, 124, "Error404:", nullptr, 174, 177, 56, 10, kBox},
              {K::Edit, 119, "", nullptr, 232, 176, 100, 12, kEdit},
              {K::CheckBox, 120, "Error500:", nullptr, 174, 192, 56, 10, kBox},
              {K::Edit, 123, "", nullptr, 232, 191, 100, 12, kEdit},
              {K::Button, 9, "Help", "ヘルプ", 286, 214, 50, 14, WS_TABSTOP},
          },
          // Japanese is chosen only where the system is Japanese.
          {{1, 103, nullptr, WS_DISABLED}}};
}

}  // namespace

// The first number must end in 0, since the last digit selects the variant: 1100, 1101 and 1102
// give 0, 1 and 2.
std::vector<int> AddAppearanceDialogResources() { return AddPageResources(1100, AppearancePage()); }

}  // namespace resources
