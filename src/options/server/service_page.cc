// The Service page: setup, the enabling rules of the account controls, the Apply with its
// install, account-change and removal paths, the account dialog and the registry writer.
#include "options/server/service_page.h"

#include <strings.h>

#include "options/registry_writers.h"
#include "platform/owl/application.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/message_box.h"
#include "platform/win32/clock.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/named_mutex.h"
#include "platform/win32/os_info.h"
#include "platform/win32/process.h"
#include "shell/http_app.h"
#include "shell/local_text.h"
#include "shell/resource_variants.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_server {

using options::OpenPageKey;
using options::SetOnOff;
namespace {

// Switches the program between desktop copy and installed service, and sets the account that goes
// with it. ApplyChanges reads the boxes, asks the user, stops the server and then follows one of
// two paths: Install, for a new service or another account, or Remove. Both load the service
// library through LoadService and both normally finish by posting a quit message, with
// App().ExitAfterRun telling whether the process ends (1) or a fresh application follows (0). Only
// a failed installation stays on the page: it puts the old service flag and user name back and
// starts the server again. AccountName, Password and LastResult are shared with InputSvcPassword,
// which changes the account between two tries.
const shell::LocalText kWillRunAsService("marlid will run as a service", "marlid をサービスとして動かします");
const shell::LocalText kWillBeRemoved("marlid service will be removed", "marlid サービスを削除します");
// Only the Japanese text has a %s for the account, so ApplyChanges formats that one and uses the
// English one as it is.
const shell::LocalText kRestartService("restart marlid service", "marlid サービスを %s で再起動します");
const shell::LocalText kRunApplication("Run marlid application (it's NOT service)",
                                       "marlid をアプリケーションとして起動します (サービスではありません)");
const shell::LocalText kAccessDenied("Current account can't start the service. Restart marlid with Administrator's account",
                                     "現在のアカウントではサービスを開始できません。管理者のアカウントで marlid を起動し直してください");
const shell::LocalText kAccessDeniedCaption("Access Denied", "アクセス拒否");
const shell::LocalText kMarkedForDelete("Close \"Service\" window and retry.", "「サービス」ウィンドウを閉じてから、やり直してください。");
const shell::LocalText kMarkedForDeleteCaption("Service Marked for Delete", "サービスは削除待ちです");
const shell::LocalText kCantLoad("Can't Load Library QUELDA.DLL", "QUELDA.DLL をロードできません");
const shell::LocalText kCantFind("Can't find Service in QUELDA.DLL", "QUELDA.DLL に Service がありません");
const shell::LocalText kRunningStatus("RUNNING AS SERVICE", "稼働中");
const shell::LocalText kNotInServiceStatus("NOT IN SERVICE", "停止中");

// The size counts the terminating null, so at most 255 characters of a field are read.
constexpr int kTextBuffer = 256;  // the account's name and password
// With a wait of 1000 ms per step, the loops in Remove give up after about 61 seconds.
constexpr int kWaitSteps = 61;
constexpr DWORD kWaitStep = 1000;

// Case is ignored, so "system" and "System" also count as the built-in account, which takes no
// password here.
bool IsSystem(const std::string& account) { return strcasecmp(account.c_str(), "SYSTEM") == 0; }

// The string is made at full buffer size and then cut to the length the call returns, so no filler
// nulls remain; an empty field gives an empty string.
std::string Text(const TWindow& window, int id) {
  std::string text(kTextBuffer, '\0');
  text.resize(static_cast<std::size_t>(window.GetDlgItemText(id, text.data(), kTextBuffer)));
  return text;
}

// The slash itself is dropped: "/opt/marlid/marlid" gives "/opt/marlid", and callers add
// "/vondctl" or "/vondsvc".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Starts a program with no arguments as a detached process.
HANDLE StartDetached(const std::string& file) {
  // The argument list must end with a null pointer; the program's own path is its only entry.
  const char* argv[] = {file.c_str(), nullptr};
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcess(file.c_str(), argv, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup, &child)) {
    return nullptr;
  }
  // Only the process handle is of use to callers. They own it and must close it; null means that
  // the start failed.
  CloseHandle(child.hThread);
  return child.hProcess;
}

}  // namespace

// --- The account dialog

InputSvcPassword::InputSvcPassword(httpOptSvc& page, bool english)
    : TDialog(&page, shell::EntryDialogResource(kPasswordDialog, english)), page_(page) {}

// LastResult holds the code of the start that just failed. Codes other than the two tested here
// leave the dialog's own caption.
void InputSvcPassword::SetupWindow() {
  TDialog::SetupWindow();
  SetDlgItemText(kDialogUser, page_.AccountName.c_str());
  SetDlgItemText(kDialogPassword, page_.Password.c_str());
  if (page_.LastResult == kServiceInvalidAccount) SetCaption("Invalid Account Name");
  if (page_.LastResult == kServiceLogonFailed) {
    SetCaption("LOGON Failed");
    if (TWindow* password = GetDlgItem(kDialogPassword)) password->SetFocus();
  }
}

// The fields are read before TDialog::CmOk ends the dialog. The loop in Install takes the new
// AccountName for its next try; Cancel leaves both values as they were.
void InputSvcPassword::CmOk() {
  page_.AccountName = Text(*this, kDialogUser);
  page_.Password = Text(*this, kDialogPassword);
  TDialog::CmOk();
}

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptSvc, options::OptionPage)
  EV_BN_CLICKED(kCgiAccountBox, CmCgiAccount),
  EV_EN_CHANGE(kAccountEdit, CmUserNameChanged),
END_RESPONSE_TABLE;

httpOptSvc::httpOptSvc(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource),
      cgiBox_(new TCheckBox(this, kCgiAccountBox)),
      user_(new TEdit(this, kAccountEdit)),
      password_(new TEdit(this, kAccountPasswordEdit)) {}

// The controls are only disabled here, never enabled. This comes after the texts are set, because
// a change of the account edit can run CmUserNameChanged, which may enable the password edit
// again.
void httpOptSvc::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  CheckDlgButton(kServiceBox, s.SVCService ? BST_CHECKED : BST_UNCHECKED);
  ShowStatus((App().ServiceMode ? kRunningStatus : kNotInServiceStatus).In(!English()));
  CheckDlgButton(kCgiAccountBox, s.CgiAccount ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kAccountEdit, s.SVCUsername.c_str());
  SetDlgItemText(kAccountPasswordEdit, "");
  // While the service is installed its account is locked: the box and both edits are greyed,
  // whatever the CGI setting says.
  if (s.SVCService) {
    cgiBox_->EnableWindow(false);
    user_->EnableWindow(false);
    password_->EnableWindow(false);
  }
  if (!s.CgiAccount) {
    user_->EnableWindow(false);
    password_->EnableWindow(false);
  }
  if (IsSystem(s.SVCUsername)) password_->EnableWindow(false);
}

// The password edit needs both conditions, a ticked box and an account other than SYSTEM; the
// account edit needs just the box.
void httpOptSvc::CmCgiAccount() {
  const bool on = IsDlgButtonChecked(kCgiAccountBox) == BST_CHECKED;
  user_->EnableWindow(on);
  password_->EnableWindow(on && !IsSystem(Text(*this, kAccountEdit)));
}

void httpOptSvc::CmUserNameChanged() { password_->EnableWindow(!IsSystem(Text(*this, kAccountEdit))); }

std::string httpOptSvc::ProgramFile() const {
  char path[4096];
  const DWORD length = GetModuleFileName(nullptr, path, sizeof path);
  // A return equal to the buffer size means a truncated path, so it is refused like a failure and
  // gives an empty string.
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

void httpOptSvc::Rebuild() {
  App().ExitAfterRun = 0;
  PostQuitMessage(-1);
}

// On success the caller owns `library` and must free it. On failure the user has been told, the
// library is freed and nulled and Rebuild has posted the quit, so callers simply return.
httpOptSvc::ServiceFn httpOptSvc::LoadService(HMODULE& library) {
  const bool japanese = !English();
  library = LoadLibrary("QUELDA.DLL");
  ServiceFn service = library ? win32::GetProcAddressAs<ServiceFn>(library, "Service") : nullptr;
  if (service != nullptr) return service;
  MessageBox((library ? kCantFind : kCantLoad).In(japanese), nullptr, MB_OK | MB_ICONSTOP);
  if (library != nullptr) FreeLibrary(library);
  library = nullptr;
  Rebuild();
  return nullptr;
}

// Compares the boxes with the stored settings. Stored 0 and ticked installs; stored 1 and cleared
// removes; an equal service box with another account name or CGI box is an account change;
// anything else returns without a question. Nothing is stopped or stored before the user agrees.
void httpOptSvc::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  shell::Settings& s = settings();
  const bool japanese = !English();
  // Brought to exactly 0 or 1, since the values are compared with the stored bytes and then stored
  // themselves.
  const BYTE serviceBox = IsDlgButtonChecked(kServiceBox) == BST_CHECKED ? 1 : 0;
  const BYTE cgiBox = IsDlgButtonChecked(kCgiAccountBox) == BST_CHECKED ? 1 : 0;
  if (cgiBox) {
    AccountName = Text(*this, kAccountEdit);
    Password = Text(*this, kAccountPasswordEdit);
  } else {
    // Without a CGI account the name is set to SYSTEM, whatever text the greyed edit still shows.
    AccountName = "SYSTEM";
    Password.clear();
  }

  if (!s.SVCService && serviceBox) {
    if (!Ask(kWillRunAsService.In(japanese))) return;
    StopServer();
    Install(serviceBox, cgiBox, false);
    return;
  }
  const bool same = serviceBox == s.SVCService;
  // The names are compared without case, so "Web" for "web" is no change. The password is not
  // compared, so typing a new one alone does not count either.
  const bool accountChange = same && (strcasecmp(AccountName.c_str(), s.SVCUsername.c_str()) != 0 || cgiBox != s.CgiAccount);
  if (same && !accountChange) return;
  std::string question;
  if (!accountChange) {
    question = kWillBeRemoved.In(japanese);
  } else if (japanese) {
    char text[512];
    std::snprintf(text, sizeof text, kRestartService.Japanese(), AccountName.c_str());
    question = text;
  } else {
    question = kRestartService.English();
  }
  if (!Ask(question)) return;

  // The server stops as a desktop copy's would; the flag keeps its value afterwards, so that an
  // account change of a desktop copy still ends that copy (the removal clears it anyway).
  const BYTE serviceMode = App().ServiceMode;
  App().ServiceMode = 0;
  StopServer();
  App().ServiceMode = serviceMode;
  s.SVCService = serviceBox;
  WriteRegistry();
  HMODULE library = nullptr;
  if (LoadService(library) == nullptr) return;
  if (accountChange) {
    // The load served here only as a test that the library and its export are present; Install
    // loads the library itself when it needs it.
    FreeLibrary(library);
    Install(serviceBox, cgiBox, true);
    return;
  }
  Remove(library);
}

// Takes over `library` from ApplyChanges and frees it. The remover runs as a separate process and
// is waited for before the desktop copy is offered.
void httpOptSvc::Remove(HMODULE library) {
  const std::string program = ProgramFile();
  ShowStatus("REMOVING SERVICE");
  if (HANDLE remover = StartDetached(FolderOf(program) + "/vondctl")) {
    // Ends when the remover exits or after 61 waits of one second, so a hanging remover cannot
    // block the page for good.
    for (int i = 0; i < kWaitSteps && WaitForSingleObject(remover, kWaitStep) == WAIT_TIMEOUT; ++i) {
    }
    CloseHandle(remover);
  }
  ShowStatus("SERVICE REMOVED");
  if (Ask(kRunApplication.In(!English()))) {
    if (HANDLE copy = StartDetached(program)) {
      // The copy is ready once it holds the lock of its profile ("default", desktop mode).
      for (int i = 0; i < kWaitSteps; ++i) {
        // A timeout is the good case here, as the copy is still running; any other answer means
        // there is nothing left to wait for.
        if (WaitForSingleObject(copy, kWaitStep) != WAIT_TIMEOUT) break;
        if (HANDLE lock = OpenMutex(SYNCHRONIZE, FALSE, "Vondreldefault")) {
          // Being able to open the mutex is the whole test, so the handle is closed at once.
          CloseHandle(lock);
          break;
        }
      }
      CloseHandle(copy);
    }
  }
  FreeLibrary(library);
  PostQuitMessage(-1);
  App().ServiceMode = 0;
  App().ExitAfterRun = 1;
}

// Expects the server to be stopped already. It stores the new values first, then repeats the
// library's Service call until it succeeds, a code rules out a retry or the user cancels the
// account dialog.
void httpOptSvc::Install(BYTE serviceBox, BYTE cgiBox, bool accountChange) {
  shell::Settings& s = settings();
  const bool japanese = !English();
  s.SVCService = serviceBox;
  s.CgiAccount = cgiBox;
  // Kept for the way back: the loop overwrites SVCUsername at each try.
  const std::string oldUsername = s.SVCUsername;
  s.SVCUsername = AccountName;
  WriteRegistry();
  // Reached by an account change while no service is installed: storing the account is enough, and
  // a fresh application takes it up.
  if (!s.SVCService) {
    Rebuild();
    return;
  }
  HMODULE library = nullptr;
  const ServiceFn service = LoadService(library);
  if (service == nullptr) return;
  ShowStatus("STARTING SERVICE");
  // The window station and desktop the service is given: SVC "Desktop" (no meaning on Linux).
  const std::string desktop = s.Desktop;
  const std::string folder = FolderOf(ProgramFile());
  for (;;) {
    // Repeated at each turn because the account dialog may have changed AccountName since the last
    // try.
    s.SVCUsername = AccountName;
    WriteRegistry();
    // The account and one blank: the password stays out of the command line and the unit.
    const std::string command = folder + "/vondsvc " + AccountName + " ";
    LastResult = service(command.c_str(), desktop.c_str(), s.LogPathErrors.c_str(), AccountName.c_str(), "");
    if (LastResult == 0) {
      ShowStatus("SERVICE STARTED");
      FreeLibrary(library);
      PostQuitMessage(-1);
      App().ExitAfterRun = 1;
      return;
    }
    // Another account name would not cure this code or the next one, so both leave the loop
    // without the dialog.
    if (LastResult == kServiceAccessDenied) {
      MessageBox(kAccessDenied.In(japanese), kAccessDeniedCaption.In(japanese), MB_OK);
      break;
    }
    if (LastResult == kServiceMarkedForDelete) {
      MessageBox(kMarkedForDelete.In(japanese), kMarkedForDeleteCaption.In(japanese), MB_OK);
      break;
    }
    // Any other failure asks for the account again; OK starts another turn, and Cancel goes to the
    // way back below.
    InputSvcPassword dialog(*this, English());
    if (dialog.Execute() != IDOK) break;
  }
  ShowStatus("STARTING SERVICE FAILED");
  FreeLibrary(library);
  // An account change that gets this far had the service installed before, so the flag returns to
  // 1; a first installation returns to 0.
  s.SVCService = accountChange ? 1 : 0;
  s.SVCUsername = oldUsername;
  WriteRegistry();
  // ApplyChanges stopped the server before calling, and this path posts no quit, so the server has
  // to be started here.
  StartServer();
}

// The two keys are opened separately, so failing to open one does not keep the other from being
// written. The password is not stored.
void httpOptSvc::WriteRegistry() {
  const shell::Settings& s = settings();
  shell::RegKey key;
  if (OpenPageKey(key, s.KeyAccess, s.ProfileName, "SVC\\Service") == ERROR_SUCCESS) SetOnOff(key, "", s.SVCService);
  if (OpenPageKey(key, s.KeyAccess, s.ProfileName, "SVC") == ERROR_SUCCESS) {
    SetOnOff(key, "CgiAccount", s.CgiAccount);
    key.SetText("Username", s.SVCUsername);
  }
}

}  // namespace options_server
