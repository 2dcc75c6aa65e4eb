// The General page: the server and virtual-host switches with the host combo, the HTTP version,
// the port, the document root, the default index and the user homes, the REMOTE_HOST lookup, the
// SSI and CGI switches, the program associations with their buttons, the CGI and SSI process
// switches and the two time-outs; the entry dialog of a program association: its extension list,
// its program and its five switches.
#include "resources/general_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;

DialogForm GeneralPage() {
  return {"General",
          "一般",
          252,
          238,
          {
              {K::CheckBox, 128, "HTTP Server", "HTTP サーバ", 6, 4, 66, 10, kBox},
              {K::CheckBox, 130, "Virtual Host", "仮想ホスト", 76, 4, 66, 10, kBox},
              {K::ComboBox, 131, "", nullptr, 146, 3, 100, 60, CBS_DROPDOWNLIST | WS_VSCROLL},
              {K::Static, -1, "HTTP Version:", "HTTP バージョン:", 6, 20, 72, 9},
              {K::ComboBox, 114, "", nullptr, 80, 18, 36, 40, CBS_DROPDOWNLIST | WS_VSCROLL},
              {K::Static, -1, "Port:", "ポート:", 124, 20, 34, 9},
              {K::Edit, 11, "", nullptr, 160, 18, 40, 12, kEdit},
              {K::Static, -1, "DocumentRoot:", "ドキュメントルート:", 6, 36, 92, 9},
              {K::Edit, 10, "", nullptr, 100, 34, 146, 12, kEdit},
              {K::Static, -1, "DefaultIndex:", "既定のインデックス:", 6, 50, 92, 9},
              {K::Edit, 127, "", nullptr, 100, 48, 146, 12, kEdit},
              {K::CheckBox, 109, "User homes", "ユーザホーム", 6, 63, 92, 10, kBox},
              {K::Edit, 111, "", nullptr, 100, 62, 46, 12, kEdit},
              {K::Edit, 110, "", nullptr, 150, 62, 96, 12, kEdit},
              {K::GroupBox, -1, "Get REMOTE_HOST", "REMOTE_HOST の取得", 6, 76, 240, 24, BS_GROUPBOX},
              {K::RadioButton, 201, "Always", "常に", 12, 86, 64, 10, kRadio | WS_GROUP},
              {K::RadioButton, 202, "CGI/SSI", "CGI/SSI", 84, 86, 64, 10, kRadio},
              {K::RadioButton, 203, "Never", "しない", 156, 86, 64, 10, kRadio},
              {K::CheckBox, 16, "Allow SSI for :", "SSI を許可:", 6, 104, 76, 10, kBox | WS_GROUP},
              {K::CheckBox, 104, "/index.html", "/index.html", 84, 104, 60, 10, kBox},
              {K::CheckBox, 105, "*.shtml", "*.shtml", 146, 104, 48, 10, kBox},
              {K::CheckBox, 106, "*.html", "*.html", 196, 104, 50, 10, kBox},
              {K::CheckBox, 126, "Execute CGI", "CGI を実行", 6, 117, 70, 10, kBox},
              {K::CheckBox, 124, "Close Connection for NPH script", "NPH スクリプトで接続を閉じる", 80, 117, 164, 10,
               kBox},
              {K::ListView, 103, "", nullptr, 6, 130, 190, 62, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
              {K::Button, 116, "Add", "追加", 200, 130, 46, 14},
              {K::Button, 117, "Edit", "編集", 200, 146, 46, 14},
              {K::Button, 121, "Del", "削除", 200, 162, 46, 14},
              {K::CheckBox, 102, "SingleThread", "シングルスレッド", 6, 196, 78, 10, kBox},
              {K::CheckBox, 129, "HelperProcess", "ヘルパプロセス", 86, 196, 74, 10, kBox},
              {K::CheckBox, 107, "parse CGI Output", "CGI 出力を解析", 162, 196, 84, 10, kBox},
              {K::CheckBox, 112, "parse SSI Output", "SSI 出力を解析", 162, 208, 84, 10, kBox},
              {K::Static, -1, "ISAPI Timeout", "ISAPI タイムアウト", 6, 224, 76, 9},
              {K::Edit, 125, "", nullptr, 82, 222, 20, 12, kEdit},
              {K::Static, -1, "Keep-Alive Timeout", "Keep-Alive 時間", 104, 224, 74, 9},
              {K::Edit, 108, "", nullptr, 178, 222, 20, 12, kEdit},
              {K::Button, 9, "Help", "ヘルプ", 202, 220, 44, 14},
          },
          // The program list is 16 units taller than the original layout (the controls under it
          // move down with it): at 46 units it showed two rows and a half under its heading and
          // scroll bar, where its associations need four.
          // The Keep-Alive label begins 2 units further left, its control 2 units wider: the Latin
          // glyphs of the Japanese font (an English page on a Japanese system) ran its text into
          // the edit box after it.
          // The English page of a Western system labels the association buttons more fully.
          {{1, 116, "Add.."}, {1, 117, "Edit.."}, {1, 121, "Delete"}}};
}

DialogForm ExeEntry() {
  return {"CGI Execute Program",
          "CGI 実行プログラム",
          232,
          124,
          {
              {K::Static, -1, "Extension : begin with .(dot), like '.ext'", "拡張子: '.ext' のように .(ドット) で始める", 6,
               6, 220, 9},
              {K::Edit, 101, "", nullptr, 6, 16, 220, 12, kEdit},
              {K::Static, -1, "Program", "プログラム", 6, 34, 80, 9},
              {K::ComboBox, 102, "", nullptr, 6, 44, 220, 80, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP},
              {K::CheckBox, 103, "Execute", "実行する", 6, 62, 104, 10, kBox},
              {K::CheckBox, 105, "Execute in General Path", "一般のパスでも実行", 114, 62, 112, 10, kBox},
              {K::CheckBox, 106, "Parse #! line", "#! 行を解析", 6, 74, 104, 10, kBox},
              {K::CheckBox, 107, "use PATH_TRANSLATED", "PATH_TRANSLATED を使う", 114, 74, 112, 10, kBox},
              {K::CheckBox, 108, "Check if EXE/Script", "EXE/スクリプトを確認", 6, 86, 104, 10, kBox},
              {K::Button, IDOK, "OK", nullptr, 120, 104, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 176, 104, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

std::vector<int> AddGeneralDialogResources() {
  std::vector<int> ids = AddPageResources(1000, GeneralPage());
  for (int id : AddEntryDialogResources(3501, ExeEntry())) ids.push_back(id);
  return ids;
}

}  // namespace resources
