// The main frame's construction, loading, administrator check and log rotation; the status text
// in caption and tray, and hiding to the tray.
#include "shell/sdi_dec_frame.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/exceptions.h"
#include "platform/owl/icon.h"
#include "platform/owl/ui_thread.h"
#include "platform/win32/clock.h"
#include "platform/win32/os_info.h"
#include "platform/win32/time_zone.h"
#include "shell/http_app.h"
#include "shell/loader_environment.h"
#include "shell/log_rotation.h"
#include "shell/settings_loader.h"
#include "shell/value_reader.h"

namespace shell {
namespace {

ClientWindowFactory& ClientFactory() {
  static ClientWindowFactory factory;
  return factory;
}

TWindow* MakeClientWindow() {
  if (ClientFactory()) return ClientFactory()();
  return new TWindow(nullptr, "");
}

httpApp& RunningApp() {
  if (ServerApp == nullptr) throw TXOwl("the main frame needs the application object");
  return *ServerApp;
}

}  // namespace

void SetClientWindowFactory(ClientWindowFactory factory) { ClientFactory() = std::move(factory); }

int StatusIcon(int slot) {
  if (slot < 0) return kMainIcon;
  if (slot <= 1) return 1011;
  if (slot <= 4) return 1012;
  if (slot <= 18) return 1013;
  return 1014;
}

NOTIFYICONDATA TrayIconData(HWND serverWindow, UINT flags) {
  NOTIFYICONDATA data{};
  data.cbSize = 488;  // the shell's record as the system has always handed it over
  data.hWnd = serverWindow;
  data.uID = kTrayIconId;
  data.uFlags = flags;
  return data;
}

SDIDecFrame::SDIDecFrame(TWindow* parent, const char* title, TWindow* client,
                         bool trackMenuSelection)
    : TDecoratedFrame(parent, title, client != nullptr ? client : MakeClientWindow(),
                      trackMenuSelection),
      app_(RunningApp()) {
  settings_.KeyAccess = IsAdministrator() ? kAdministratorAccess : kReadOnlyAccess;
  settings_.CacheJournalBusy = 0;
  LoadSettings();
}

// The children go first, while the record is whole: the server window stops a running server as
// it goes. The record's lists, texts and records free themselves.
SDIDecFrame::~SDIDecFrame() {
  DeleteChildren();
  FreeConnectPorts(settings_);
}

DEFINE_RESPONSE_TABLE1(SDIDecFrame, TDecoratedFrame)
  EV_WM_SYSCOMMAND,
  EV_WM_TIMER,
END_RESPONSE_TABLE;

void SDIDecFrame::LoadSettings() {
  LoaderEnvironment env =
      SystemLoaderEnvironment(app_.ProfileName, app_.JapaneseSystem != 0, app_.IsNT3 != 0);
  hostName_ = shell::LoadSettings(settings_, env).HostName;
  app_.UseHelper = settings_.UseHelper.load();
}

bool SDIDecFrame::IsAdministrator() {
  char login[256];
  DWORD size = sizeof login;
  return shell::IsAdministrator(GetUserName(login, &size) ? login : nullptr);
}

bool SDIDecFrame::CheckAdministrator() {
  if (IsAdministrator()) return true;
  MessageBox(AdministratorMessage(settings_.English != 0).c_str(), kAdministratorCaption, MB_OK);
  return false;
}

bool SDIDecFrame::RotateLog(const std::string& path, const char* mode) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return shell::RotateLog(path, mode, now);
}

void SDIDecFrame::SetStatus(const char* text, int slot) {
  std::string status = text != nullptr ? text : "";
  const bool indicator = settings_.NotifyIconIndicator != 0;
  if (owl::IsUiThread()) {
    {
      // This call comes after the one still waiting: that one would only be overwritten.
      std::lock_guard<win32::BriefLock> lock(statusLock_);
      pendingStatus_.waiting = false;
      shownStatus_ = PendingStatus{status, slot, indicator, false};
    }
    ShowStatus(status, slot, indicator);
    return;
  }
  {
    std::lock_guard<win32::BriefLock> lock(statusLock_);
    // A kept-alive connection reports the idle text after every request: when that text is what
    // the frame shows (or is about to) and nothing else waits, it need not be shown again. (A
    // connection's slot flashes the tray icon at every showing, so its texts always go through.)
    if (slot < 0 && !pendingStatus_.waiting && shownStatus_.slot == slot &&
        shownStatus_.indicator == indicator && shownStatus_.text == status) {
      return;
    }
    pendingStatus_ = PendingStatus{std::move(status), slot, indicator, true};
    // The pickup already due takes this call instead of the one it was due for.
    if (statusPickupDue_) return;
    statusPickupDue_ = true;
  }
  PostStatusPickup();
}

void SDIDecFrame::PostStatusPickup() {
  // The work of this pass is dropped once its application is gone, and the frame goes with it.
  app_.Post([this] { ShowWaitingStatus(); });
}

void SDIDecFrame::ShowWaitingStatus() {
  const bool mainWindow = app_.GetMainWindow() == this;
  PendingStatus shown;
  {
    std::lock_guard<win32::BriefLock> lock(statusLock_);
    std::swap(shown, pendingStatus_);
    if (!shown.waiting) {
      statusPickupDue_ = false;
    } else if (mainWindow) {
      // What the frame shows from now on, for the idle text's test of the calls that follow.
      shownStatus_ = PendingStatus{shown.text, shown.slot, shown.indicator, false};
    }
  }
  if (!shown.waiting) {
    // A quiet pace period: the next text is posted at once.
    KillTimer(kStatusPaceTimer);
    return;
  }
  if (mainWindow) ShowStatus(shown.text, shown.slot, shown.indicator);
  // The texts that come within the pace period after this showing wait for the timer's tick.
  // No timer before the window exists: the next pickup is posted instead, and when it finds
  // nothing waiting it ends the pace as a tick would.
  if (SetTimer(kStatusPaceTimer, kStatusPaceMs) == 0) PostStatusPickup();
}

void SDIDecFrame::ForgetShownStatus() {
  std::lock_guard<win32::BriefLock> lock(statusLock_);
  shownStatus_ = PendingStatus{};
  shownStatus_.slot = 0;  // a slot no idle status has
}

void SDIDecFrame::ShowStatus(const std::string& text, int slot, bool indicator) {
  if (indicator) {
    TWindow* server = GetClientWindow();
    NOTIFYICONDATA data = TrayIconData(server ? server->GetHandle() : nullptr, NIF_ICON | NIF_TIP);
    const std::string_view tip = owl::CutAnsi(text, kTrayTipLength);
    std::memcpy(data.szTip, tip.data(), tip.size());
    data.uVersion = 0;
    Shell_NotifyIcon(NIM_SETVERSION, &data);
    // Each icon is loaded for its change only; the tray keeps what it was shown.
    auto change = [&data](int iconId) {
      HICON icon = LoadIcon(nullptr, iconId);
      data.hIcon = icon;
      data.uFlags = icon != nullptr ? (NIF_ICON | NIF_TIP) : NIF_TIP;
      Shell_NotifyIcon(NIM_MODIFY, &data);
      DestroyIcon(icon);
    };
    if (slot >= 0) change(kActivityIcon);
    change(StatusIcon(slot));
  }
  SetCaption(text);
}

bool SDIDecFrame::TrayIconMissing() const {
  return settings_.NotifyIconShow != 0 && app_.TrayIconAdded == 0;
}

bool SDIDecFrame::ShowWindow(int cmdShow) {
  const bool minimise =
      cmdShow == SW_MINIMIZE || cmdShow == SW_SHOWMINIMIZED || cmdShow == SW_SHOWMINNOACTIVE;
  if (minimise && settings_.NotifyIcon != 0 && !TrayIconMissing()) cmdShow = SW_HIDE;
  return TDecoratedFrame::ShowWindow(cmdShow);
}

void SDIDecFrame::EvSysCommand(UINT cmdType, const TPoint&) {
  if (settings_.NotifyIcon != 0 && (cmdType & 0xFFF0) == SC_MINIMIZE) {
    ShowWindow(SW_MINIMIZE);
    return;
  }
  DefaultProcessing();
}

void SDIDecFrame::EvTimer(UINT timerId) {
  if (timerId == kStatusPaceTimer) {
    ShowWaitingStatus();
    return;
  }
  DefaultProcessing();
  KillTimer(1);
}

}  // namespace shell
