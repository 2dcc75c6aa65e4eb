// The Content Negotiation page: the negotiation and gzip switches, the path pane and the
// language, encoding and type panes, each with its Add, Edit and Delete buttons; the path dialog
// (its switch, its text and what is negotiated under it) and the token dialog (the token, its
// extensions and whether it is the table's default).
#include "resources/negotiation_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// Describes the Content Negotiation page and its two entry dialogs as fixed control lists and
// registers all three. The page has four panes, but two dialogs serve them: PathEntry for the
// paths and TokenEntry for languages, encodings and types alike. AddNegotiationDialogResources
// registers the page first, then the dialogs, and returns all their numbers in one list. The
// positions are written out, so moving one row moves no other.
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kBoxStyle = BS_AUTOCHECKBOX | WS_TABSTOP;
// One row at most can be selected, so Edit and Delete have a single target. LVS_SHOWSELALWAYS
// keeps that row marked when the focus goes to a button.
constexpr DWORD kPaneStyle = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

// The button numbers do not run in step with the panes: 105, 107 and 108 belong to the paths in
// 103, but 104, 106 and 109 to the languages in 102. Encodings (121) have 117 to 119, types (120)
// have 112 to 114. In the middle, three buttons of 36 at steps of 39 fill a pane's width exactly:
// 6, 45 and 84, ending at 120.
DialogForm NegotiationPage() {
  return {"Content Negotiation",
          "コンテントネゴシエーション",
          252,
          218,
          {
              {K::CheckBox, 101, "use Content Negotiation", "コンテントネゴシエーションを使う", 6, 4, 200, 10, kBoxStyle},
              {K::CheckBox, 110, "use 'Content-Encoding: gzip' when accepted",
               "受け入れられるとき 'Content-Encoding: gzip' を使う", 6, 16, 240, 10, kBoxStyle},
              {K::ListView, 103, "", nullptr, 6, 30, 186, 50, kPaneStyle},
              {K::Button, 105, "Add", "追加", 198, 30, 48, 14},
              {K::Button, 107, "Edit", "編集", 198, 47, 48, 14},
              {K::Button, 108, "Delete", "削除", 198, 64, 48, 14},
              {K::Static, -1, "Language", "言語", 6, 86, 100, 9},
              {K::ListView, 102, "", nullptr, 6, 96, 114, 40, kPaneStyle},
              {K::Button, 104, "Add", "追加", 6, 138, 36, 12},
              {K::Button, 106, "Edit", "編集", 45, 138, 36, 12},
              {K::Button, 109, "Delete", "削除", 84, 138, 36, 12},
              {K::Static, -1, "Encoding", "ｴﾝｺｰﾃﾞｨﾝｸﾞ", 132, 86, 100, 9},
              {K::ListView, 121, "", nullptr, 132, 96, 114, 40, kPaneStyle},
              {K::Button, 117, "Add", "追加", 132, 138, 36, 12},
              {K::Button, 118, "Edit", "編集", 171, 138, 36, 12},
              {K::Button, 119, "Delete", "削除", 210, 138, 36, 12},
              {K::Static, -1, "Type", "タイプ", 6, 155, 100, 9},
              {K::ListView, 120, "", nullptr, 6, 165, 186, 48, kPaneStyle},
              {K::Button, 112, "Add", "追加", 198, 165, 48, 14},
              {K::Button, 113, "Edit", "編集", 198, 182, 48, 14},
              {K::Button, 114, "Delete", "削除", 198, 199, 48, 14},
          },
          {}};
}

// The four switches share one line without overlapping: they end at 58, 112, 174 and 226, and the
// next starts 2 further on. A wider text needs the others moved. RFC is disabled, so it can show a
// state but not take a click.
DialogForm PathEntry() {
  return {"Path",
          "パス",
          232,
          84,
          {
              {K::CheckBox, 101, "Use", "使う", 6, 6, 60, 10, kBoxStyle},
              {K::Static, -1, "Path", "パス", 6, 22, 40, 9},
              {K::Edit, 102, "", nullptr, 48, 20, 178, 12, kEditStyle},
              {K::CheckBox, 103, "Language", "言語", 6, 40, 52, 10, kBoxStyle},
              {K::CheckBox, 120, "Type", "タイプ", 60, 40, 52, 10, kBoxStyle},
              {K::CheckBox, 121, "Encoding", "ｴﾝｺｰﾃﾞｨﾝｸﾞ", 114, 40, 60, 10, kBoxStyle},
              {K::CheckBox, 108, "RFC", nullptr, 176, 40, 50, 10, kBoxStyle | WS_DISABLED},
              {K::Button, IDOK, "OK", nullptr, 120, 64, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 176, 64, 50, 14, WS_TABSTOP},
          },
          {}};
}

// The first label has the number 101 instead of -1, so it can be found and its text changed to
// suit the table being edited; "Language" is only the text it starts with.
DialogForm TokenEntry() {
  return {"Content Negotiation",
          "コンテントネゴシエーション",
          232,
          84,
          {
              {K::Static, 101, "Language", "言語", 6, 8, 56, 9},
              {K::Edit, 102, "", nullptr, 64, 6, 162, 12, kEditStyle},
              {K::Static, -1, "Extension :", "拡張子 :", 6, 26, 56, 9},
              {K::Edit, 104, "", nullptr, 64, 24, 162, 12, kEditStyle},
              {K::CheckBox, 105, "Set default", "既定にする", 6, 44, 120, 10, kBoxStyle},
              {K::Button, IDOK, "OK", nullptr, 120, 64, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 176, 64, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

std::vector<int> AddNegotiationDialogResources() {
  std::vector<int> ids = AddPageResources(1500, NegotiationPage());
  // Each entry dialog takes two numbers, so the bases 4001 and 4101 also cover 4002 and 4102.
  for (int id : AddEntryDialogResources(4001, PathEntry())) ids.push_back(id);
  for (int id : AddEntryDialogResources(4101, TokenEntry())) ids.push_back(id);
  return ids;
}

}  // namespace resources
