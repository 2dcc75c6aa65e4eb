// OptionPage: what every option page shares. A page finds the application, the main frame and the
// server window from its own application object; marks itself changed for the sheet; and answers
// the sheet's apply notification with its Apply chain: ApplyChanges, then the sheet's
// cancel-to-close (what was applied cannot be undone), then the base Apply. A page may run the
// steps in another order by overriding Apply with the protected steps.
//
// ApplyChanges follows one skeleton: the administrator check (a refusal has shown its own message
// and nothing else happens), the page's comparison (Question: the one question to ask, empty when
// nothing differs), the question box (OK and Cancel, question icon, captioned with the
// application's name; Cancel stores nothing and keeps what the user entered), and on OK the store
// of the page's kind. Pages with more than one question override ApplyChanges and use Ask and
// Store themselves.
#pragma once

#include <string>

#include "platform/owl/property_sheet.h"

namespace shell {
class httpApp;
class SDIDecFrame;
struct Settings;
}  // namespace shell
namespace server {
class httpWindow;
}  // namespace server

namespace options {

// What a page's accepted change takes.
enum class StoreKind {
  kRestartServer,     // stop the server, store, write the registry, start the server
  kWhileRunning,      // store and write while the server runs
  kFreshApplication,  // stop, store, write, then end the loop so that a fresh application object
                      // reads the registry again
  kEndProcess,        // store, then end the loop and the process
};

// The three windows every page and dialog reaches; throws TXOwl when the application's main
// window is not the frame or the frame's client is not the server window.
struct ModuleWindows {
  shell::httpApp& app;
  shell::SDIDecFrame& frame;
  server::httpWindow& window;
};
ModuleWindows FindModuleWindows(const TWindow& from);

class OptionPage : public TPropertyPage {
 public:
  OptionPage(TPropertySheet* sheet, TResId resId);

  shell::httpApp& App() const { return windows_.app; }
  shell::SDIDecFrame& Frame() const { return windows_.frame; }
  server::httpWindow& Window() const { return windows_.window; }
  shell::Settings& settings() const;
  bool English() const;

  // The sheet's Apply button lights for this page / goes out again.
  void SetChanged();
  void SetUnchanged();

  // ApplyChanges, cancel-to-close, the base Apply.
  int Apply(TNotify& notify) override;
  // The skeleton above.
  virtual void ApplyChanges();
  // Writes the page's keys (opened, not created; a failed write is skipped).
  virtual void WriteRegistry() {}
  // For a check box whose change rebuilds the application object: marks the page unchanged and
  // presses the sheet's OK button, so that every page applies and the sheet closes at once.
  void CmApplyAndClose();

 protected:
  // The steps of the chain. BaseApply answers the base's result; a page that cannot close keeps
  // the sheet open on itself.
  int BaseApply(TNotify& notify);
  void CancelToClose();

  // The comparison: the question for what differs, or empty when nothing does.
  virtual std::string Question() { return {}; }
  virtual StoreKind ChangeKind() const { return StoreKind::kRestartServer; }
  // Copies what the user entered into the settings (working lists replace the settings' lists).
  virtual void StoreSettings() {}

  // The question box; true on OK.
  bool Ask(const std::string& question);
  // StoreSettings and WriteRegistry, with what the kind asks for around them.
  void Store(StoreKind kind);
  // The server window's stop and start (a test page records them).
  virtual void StopServer();
  virtual void StartServer();

 private:
  ModuleWindows windows_;
};

}  // namespace options
