// httpOptSvc: the Service page. It installs the program as the machine's service (a systemd unit
// made by the service library's Service export, running vondsvc), removes it (vondctl, then the
// offer to run a desktop copy) and chooses the account of the service's CGI programs. A
// successful installation ends the desktop copy; a removal ends the process that did it.
//
// The account's password is kept for the page's flow (the account dialog shows and returns it),
// but it is never passed on: the service runs as root and switches to the account without one.
// The service and removal programs are found beside the program's own executable.
//
// InputSvcPassword: the account dialog that a failed start shows, captioned for the reason.
#pragma once

#include <string>

#include "options/option_page.h"
#include "platform/owl/dialog.h"
#include "platform/win32/win_types.h"

class TEdit;
class TCheckBox;

namespace options_server {

enum ServiceIds {
  kServicePage = 1400, kPasswordDialog = 3001,
  kServiceBox = 101, kStatusEdit = 102, kAccountEdit = 103, kAccountPasswordEdit = 104, kCgiAccountBox = 105,
  kDialogUser = 101, kDialogPassword = 102,
};

// Win32 codes the page tells apart.
inline constexpr int kServiceAccessDenied = 5;
inline constexpr int kServiceInvalidAccount = 1057;
inline constexpr int kServiceLogonFailed = 1069;
inline constexpr int kServiceMarkedForDelete = 1072;

class httpOptSvc;

class InputSvcPassword : public TDialog {
 public:
  InputSvcPassword(httpOptSvc& page, bool english);
  void SetupWindow() override;
  void CmOk() override;

 private:
  httpOptSvc& page_;
};

class httpOptSvc : public options::OptionPage {
 public:
  httpOptSvc(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;
  void CmCgiAccount();
  void CmUserNameChanged();

  // What the next installation uses, and the last answer of Service.
  std::string AccountName;
  std::string Password;
  int LastResult = 0;

  DECLARE_RESPONSE_TABLE(httpOptSvc);

 protected:
  using ServiceFn = int (*)(const char* command, const char* desktop, const char* errorLog,
                            const char* account, const char* password);
  // The program's own executable (/proc/self/exe, never a path relative to the current folder,
  // which the General page moves to the document root); the service and removal programs lie
  // in its folder.
  virtual std::string ProgramFile() const;
  // The status edit, written by the page only.
  virtual void ShowStatus(const char* text) { SetDlgItemText(kStatusEdit, text); }

 private:
  // The library and its export, or a stop box, a fresh application and null.
  ServiceFn LoadService(HMODULE& library);
  void Install(BYTE serviceBox, BYTE cgiBox, bool accountChange);
  void Remove(HMODULE library);
  void Rebuild();

  TCheckBox* cgiBox_;
  TEdit* user_;
  TEdit* password_;
};

}  // namespace options_server
