// The page base: the module's windows, change marking, the Apply chain and its stores.
#include "options/option_page.h"

#include "platform/owl/application.h"
#include "platform/owl/exceptions.h"
#include "server/http_window.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"

namespace options {

// Each page looks up the application, frame and server window once, at construction, and reaches
// the settings through the frame. The sheet's Apply leads through the administrator check, the
// page's question and the user's answer to Store, which wraps the page's own storing steps in what
// the kind of change needs. The closing steps of Apply run even if nothing was stored.
ModuleWindows FindModuleWindows(const TWindow& from) {
  auto* app = dynamic_cast<shell::httpApp*>(from.GetApplication());
  auto* frame = app ? dynamic_cast<shell::SDIDecFrame*>(app->GetMainWindow()) : nullptr;
  auto* window = frame ? dynamic_cast<server::httpWindow*>(frame->GetClientWindow()) : nullptr;
  if (window == nullptr) throw TXOwl("an option page needs the server's application, frame and window");
  return {*app, *frame, *window};
}

OptionPage::OptionPage(TPropertySheet* sheet, TResId resId)
    : TPropertyPage(sheet, resId), windows_(FindModuleWindows(*this)) {}

shell::Settings& OptionPage::settings() const { return Frame().settings(); }

bool OptionPage::English() const { return settings().English != 0; }

void OptionPage::SetChanged() {
  if (GetSheet()) GetSheet()->PageChanged(*this);
}

void OptionPage::SetUnchanged() {
  if (GetSheet()) GetSheet()->PageUnchanged(*this);
}

int OptionPage::Apply(TNotify& notify) {
  ApplyChanges();
  CancelToClose();
  return BaseApply(notify);
}

// Any answer other than success becomes PSNRET_INVALID, which keeps the sheet open on this page.
int OptionPage::BaseApply(TNotify& notify) {
  const int answer = TPropertyPage::Apply(notify);
  return answer == PSNRET_NOERROR ? answer : PSNRET_INVALID;
}

void OptionPage::CancelToClose() {
  if (GetSheet()) GetSheet()->CancelToClose();
}

void OptionPage::CmApplyAndClose() {
  SetUnchanged();
  // The press is posted: the chain runs once this click's handler has returned.
  if (GetSheet()) GetSheet()->PressButton(PSBTN_OK);
}

void OptionPage::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  const std::string question = Question();
  if (question.empty() || !Ask(question)) return;
  Store(ChangeKind());
}

bool OptionPage::Ask(const std::string& question) {
  return MessageBox(question.c_str(), nullptr, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void OptionPage::Store(StoreKind kind) {
  const bool stops = kind == StoreKind::kRestartServer || kind == StoreKind::kFreshApplication;
  // The server is down before the settings change, so it does not run on half-replaced lists.
  if (stops) StopServer();
  StoreSettings();
  // Comes after StoreSettings, so a page can write its keys from the updated settings.
  WriteRegistry();
  switch (kind) {
    case StoreKind::kRestartServer:
      StartServer();
      break;
    case StoreKind::kWhileRunning:
      break;
    case StoreKind::kFreshApplication:
      App().ExitAfterRun = 0;
      // This only posts the quit message, so the rest of Apply still completes before the loop
      // ends; ExitAfterRun, set beforehand, tells this case from the end of the process.
      PostQuitMessage(-1);
      break;
    case StoreKind::kEndProcess:
      App().ExitAfterRun = 1;
      PostQuitMessage(-1);
      break;
  }
}

void OptionPage::StopServer() { Window().StopServer(); }

void OptionPage::StartServer() { Window().StartServer(); }

}  // namespace options
