// The Log page: the access log's switch, path and format, the switches and paths of the error,
// referer, user-agent, process, ISAPI and trace logs, the rotation choice and the log viewer.
// The format's own editor (107, 108, 109) and the trace's header switch (120) stay disabled.
#include "resources/log_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// Lays out the Log page as a list of controls and registers it for use as dialog resources.
// LogPage fills the list from top to bottom, and AddLogDialogResources hands the finished form on
// and returns the numbers it gets back. From the table of logs down, positions come from a running
// y, so a changed row height moves what follows.
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kBoxStyle = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kRadioStyle = BS_AUTORADIOBUTTON | WS_TABSTOP;

DialogForm LogPage() {
  DialogForm form{"Log", "ログ", 252, 218, {}, {}};
  auto& c = form.controls;
  c.push_back({K::CheckBox, 12, "Log: ", "ログ: ", 6, 6, 56, 10, kBoxStyle});
  c.push_back({K::Edit, 13, "", nullptr, 64, 4, 182, 12, kEditStyle});
  c.push_back({K::Static, -1, "LogFormat:", "ログ形式:", 6, 22, 56, 9});
  // The height of 60 takes in the dropped-down list as well as the closed field, so it may reach
  // over the rows below.
  c.push_back({K::ComboBox, 116, "", nullptr, 64, 20, 120, 60, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP});
  c.push_back({K::CheckBox, 123, "Do not nog errors", "エラーを記録しない", 6, 38, 96, 10, kBoxStyle});
  c.push_back({K::RadioButton, 107, "STD", "標準", 106, 38, 36, 10, kRadioStyle | WS_GROUP | WS_DISABLED});
  c.push_back({K::RadioButton, 108, "CUSTOM", "ｶｽﾀﾑ", 144, 38, 48, 10, kRadioStyle | WS_DISABLED});
  c.push_back({K::Button, 109, "Edit...", "編集...", 198, 36, 48, 14, WS_DISABLED});
  // Each row pairs a switch with its path field. The numbers follow no pattern (104 is a switch,
  // 105 a path), so the pairs are written out.
  const struct {
    int box;
    const char* english;
    const char* japanese;
    int edit;
  } logs[] = {{103, "Errors", "エラー", 114}, {102, "Referer", "参照元", 118}, {104, "UserAgent", "ブラウザ", 105},
              {101, "Process", "プロセス", 106}, {121, "ISAPI", nullptr, 122}, {117, "Trace", "トレース", 119}};
  // Six rows of 15 take y from 54 to 144, which puts 120 right under the Trace row; Trace has to
  // stay last for that.
  int y = 54;
  for (const auto& log : logs) {
    c.push_back({K::CheckBox, log.box, log.english, log.japanese, 6, y + 2, 56, 10, kBoxStyle});
    c.push_back({K::Edit, log.edit, "", nullptr, 64, y, 182, 12, kEditStyle});
    y += 15;
  }
  c.push_back({K::CheckBox, 120, "HeaderOnly", "ヘッダのみ", 64, y, 90, 10, kBoxStyle | WS_DISABLED});
  y += 14;
  c.push_back({K::GroupBox, -1, "Clear Log", "ログの更新", 6, y, 240, 26});
  // WS_GROUP starts a second radio group; without it a choice here would also clear 107 or 108.
  c.push_back({K::RadioButton, 110, "EveryTime", "起動毎", 12, y + 12, 54, 10, kRadioStyle | WS_GROUP});
  c.push_back({K::RadioButton, 111, "Never", "しない", 70, y + 12, 50, 10, kRadioStyle});
  c.push_back({K::RadioButton, 112, "every Month", "毎月", 122, y + 12, 60, 10, kRadioStyle});
  c.push_back({K::RadioButton, 113, "every Day", "毎日", 184, y + 12, 58, 10, kRadioStyle});
  y += 32;
  c.push_back({K::Static, -1, "Log Viewer ; ", "ログビューア ; ", 6, y + 2, 56, 9});
  c.push_back({K::Edit, 115, "", nullptr, 64, y, 182, 12, kEditStyle | WS_GROUP});
  return form;
}

}  // namespace

std::vector<int> AddLogDialogResources() { return AddPageResources(1300, LogPage()); }

}  // namespace resources
