// The File Types page: the types of the seven fixed extension groups, the default type, the pane
// of further extensions with its buttons and the switch for the system's own types; the entry
// dialog of an extension list and its type.
#include "resources/mime_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// Describes the File Types page and its entry dialog as control lists and registers both. MimePage
// places its rows by a running y, while MimeEntry is small enough for fixed positions.
// AddMimeDialogResources passes each form to its own kind of registration and joins the numbers
// returned into one list. Control numbers are unique only within a form: 102 is the pane on the
// page and the type's field in the dialog.
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_TABSTOP;

DialogForm MimePage() {
  DialogForm form{"File Types", "ファイルタイプ", 252, 218, {}, {}};
  auto& c = form.controls;
  c.push_back({K::Static, -1, "Extenstion", "拡張子", 6, 4, 70, 9});
  c.push_back({K::Static, -1, "MIME Type", "MIMEタイプ", 80, 4, 120, 9});
  const struct {
    int id;
    const char* group;
  } rows[] = {{101, "htm, html"}, {122, "txt, text"}, {123, "sht, shtml"}, {124, "gif"},
              {125, "jpg, jpeg"}, {126, "map"},       {127, "class"}};
  // Seven rows of 14 take y from 15 to 113 for the default type, and the pane starts at 131. The
  // check box then ends at 205, inside the height of 218; one more row would still fit, ending at
  // 219 less only if the gaps shrink.
  int y = 15;
  for (const auto& row : rows) {
    c.push_back({K::Static, -1, row.group, nullptr, 6, y + 2, 70, 9});
    c.push_back({K::Edit, row.id, "", nullptr, 80, y, 166, 12, kEditStyle});
    y += 14;
  }
  c.push_back({K::Static, -1, "Default MIME Type:", "既定のMIMEタイプ:", 6, y + 2, 72, 9});
  c.push_back({K::Edit, 107, "", nullptr, 80, y, 166, 12, kEditStyle});
  y += 18;
  c.push_back({K::ListView, 102, "", nullptr, 6, y, 186, 58, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS});
  c.push_back({K::Button, 103, "Add...", "追加...", 198, y, 48, 14});
  c.push_back({K::Button, 104, "Edit...", "編集...", 198, y + 18, 48, 14});
  c.push_back({K::Button, 105, "Delete", "削除", 198, y + 36, 48, 14});
  c.push_back({K::CheckBox, 106, "Use Windows FileExtension/MIME Types", "Windows の拡張子/MIMEタイプを使う", 6,
               y + 64, 240, 10, BS_AUTOCHECKBOX | WS_TABSTOP});
  return form;
}

// The right edges of the fields and of Cancel meet at 226, which leaves a margin of 6 in the width
// of 232. BS_DEFPUSHBUTTON lets Enter press OK.
DialogForm MimeEntry() {
  return {"MIME",
          nullptr,
          232,
          66,
          {
              {K::Static, -1, "Extension :", "拡張子 :", 6, 8, 56, 9},
              {K::Edit, 101, "", nullptr, 64, 6, 162, 12, kEditStyle},
              {K::Static, -1, "MIME type:", "MIMEタイプ:", 6, 26, 56, 9},
              {K::Edit, 102, "", nullptr, 64, 24, 162, 12, kEditStyle},
              {K::Button, IDOK, "OK", nullptr, 120, 46, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
              {K::Button, IDCANCEL, "Cancel", "キャンセル", 176, 46, 50, 14, WS_TABSTOP},
          },
          {}};
}

}  // namespace

std::vector<int> AddMimeDialogResources() {
  std::vector<int> ids = AddPageResources(1120, MimePage());
  // The page takes three numbers from its base and the entry dialog two, so 3701 also uses up
  // 3702.
  for (int id : AddEntryDialogResources(3701, MimeEntry())) ids.push_back(id);
  return ids;
}

}  // namespace resources
