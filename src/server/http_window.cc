// httpWindow: construction and destruction, the set-up and paint that decide when the server
// starts, the status lines, the start-up failure report, the tray icon and its menu, the hot
// key, the close, and the tray host's restart.
#include "server/http_window.h"
#include "server/server_runtime.h"

#include <cstdio>
#include <cstring>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/exceptions.h"
#include "platform/owl/icon.h"
#include "platform/owl/menu.h"
#include "platform/owl/tray_icon.h"
#include "platform/owl/ui_thread.h"
#include "platform/owl/win_functions.h"
#include "platform/win32/clock.h"
#include "shell/frame_menus.h"
#include "shell/local_text.h"

namespace server {
namespace {

const shell::LocalText kStartingStatus("Starting, MARLID - starting service",
                                       "起動中, MARLID - サービス開始中");
const shell::LocalText kReadyStatus("Ready, marlid - WAITING for CONNECTION",
                                    "待機中, marlid - 接続要求待ち");
const shell::LocalText kReadyProfileStatus("Ready, marlid - WAITING for CONNECTION",
                                           "待機中, marlid(%s) - 接続要求待ち");

constexpr int kTrayAddAttempts = 11;
constexpr DWORD kTrayAddPauseMs = 500;
constexpr DWORD kHelperShowMs = 1000;
constexpr std::size_t kStatusTextMax = 4095;
// Posted to the window when another thread changed its status lines.
constexpr char kStatusLinesChanged[] = "VondrelStatusLinesChanged";
// The modifier value that marks a right button press sent by the tray icon or the hot key.
constexpr UINT kFromTray = 1;

}  // namespace

httpWindow* ServerWindow = nullptr;
char httpWindow::MessageBuffer[2048];

DEFINE_RESPONSE_TABLE1(httpWindow, TWindow)
  EV_MESSAGE(shell::kTrayCallbackMessage, EvTrayNotify),
  EV_WM_RBUTTONDOWN,
  EV_WM_HOTKEY,
  EV_WM_TIMER,
  EV_REGISTERED(kStatusLinesChanged, EvStatusLinesChanged),
END_RESPONSE_TABLE;

httpWindow::httpWindow(TWindow* parent, const char* title)
    : TWindow(parent, title),
      App(shell::ServerApp),
      statusLinesMsg_(RegisterWindowMessage(kStatusLinesChanged)) {}

httpWindow::~httpWindow() {
  if (Running && !(App != nullptr && App->ServiceMode)) StopServer();
  // In service mode the service ends the server. A window that goes while its server still runs
  // (the application rebuilt) stops it all the same: the server's threads work through it.
  if (Running) ShutdownServer();
  // A connection thread that outlived the stop's wait still uses this window.
  AwaitServerThreads(*this);
  if (ServerWindow == this) ServerWindow = nullptr;
}

void httpWindow::SetupWindow() {
  TWindow::SetupWindow();
  Frame = dynamic_cast<shell::SDIDecFrame*>(GetParent());
  if (Frame == nullptr || App == nullptr) {
    throw TXOwl("the server window needs the main frame and the application");
  }
  logs_ = std::make_unique<ServerLogs>(Frame->settings());
  io_ = std::make_unique<SocketIo>(*logs_);
  Status(kStartingStatus.In(!English()), -2);
  Frame->MoveWindow(Frame->Attr.X, Frame->Attr.Y, kFrameWidth, kFrameHeight);
  if (App->ServiceMode) StartupServer();
  TaskbarCreatedMsg = RegisterWindowMessage("TaskbarCreated");
}

// --- Start and stop

void httpWindow::StartServer() { StartupServer(); }

void httpWindow::StartupServer() { StartupServerBody(*this); }

void httpWindow::StopServer() {
  ShutdownServer();
  if (TrayIconWanted()) {
    RemoveTrayIcon();
    App->TrayIconAdded = 0;
  }
}

void httpWindow::ShutdownServer() { ShutdownServerBody(*this); }

// --- Status lines and reports

void httpWindow::Status(const std::string& text, int slot) {
  if (Frame != nullptr) Frame->SetStatus(text, slot);
}

std::string httpWindow::ReadyStatusText() const {
  if (English()) return kReadyStatus.English();
  if (App->ProfileName == "default") return kReadyStatus.Japanese();
  char text[256];
  std::snprintf(text, sizeof text, kReadyProfileStatus.Japanese(), App->ProfileName.c_str());
  return text;
}

void httpWindow::AddStatusLines(const char* text) {
  if (text == nullptr || *text == '\0') return;
  const std::string_view all(text, strnlen(text, kStatusTextMax));
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    if (all.find('\n') == std::string_view::npos) {
      StoreStatusLine(all);
    } else {
      // A piece that no line feed ends is not a line yet.
      for (std::size_t from = 0, lf; (lf = all.find('\n', from)) != std::string_view::npos; from = lf + 1) {
        std::string_view line = all.substr(from, lf - from);
        if (line.ends_with('\r')) line.remove_suffix(1);
        StoreStatusLine(line);
      }
    }
  }
  if (owl::IsUiThread()) {
    Invalidate();
  } else {
    PostMessage(statusLinesMsg_);
  }
}

void httpWindow::StoreStatusLine(std::string_view line) {
  shell::Settings& s = settings();
  if (s.StatusLineCount >= kStatusLineMax) return;
  const std::string_view cut = owl::CutAnsi(line, kStatusLineLength);
  char* stored = s.StatusLines[s.StatusLineCount++];
  std::memcpy(stored, cut.data(), cut.size());
  stored[cut.size()] = '\0';
}

void httpWindow::ResetStatusLines() {
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    settings().StatusLineCount = 0;
  }
  if (owl::IsUiThread()) {
    Invalidate();
  } else {
    PostMessage(statusLinesMsg_);
  }
}

LRESULT httpWindow::EvStatusLinesChanged(WPARAM, LPARAM) {
  Invalidate();
  return 0;
}

void httpWindow::WinsockError(const char* text) {
  const int code = WSAGetLastError();
  const std::string line = text != nullptr ? text : "";
  char box[2048];
  std::snprintf(box, sizeof box, "Winsock error %d: %s", code, line.c_str());
  AddStatusLines(line.c_str());
  WriteErrorLog((line + "\r\n").c_str());
  MessageBeep(MB_ICONHAND);
  ::MessageBox(nullptr, box, App->GetName().c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

// --- Paint

void httpWindow::Paint(TDC& dc, bool erase, TRect& rect) {
  TWindow::Paint(dc, erase, rect);
  const shell::Settings& s = settings();
  if (!FirstPaintDone) {
    FirstPaintDone = 1;
    if (Running && !App->TrayIconAdded && TrayIconWanted()) {
      AddTrayIconWithRetries();
    } else {
      StartupServer();
      if (Running && (!App->Restarted || App->ServiceMode) && !s.NotifyIconWindow) {
        if (App->UseHelper && s.NotifyIcon) {
          // The helper program's window takes the focus as it starts; a show and hide of the
          // frame gives the desktop back.
          Frame->SetFocus();
          Frame->ShowWindow(SW_SHOWMINIMIZED);
          Frame->ShowWindow(SW_SHOWNORMAL);
          Sleep(kHelperShowMs);
          Frame->ShowWindow(SW_HIDE);
        } else {
          Frame->ShowWindow(s.NotifyIconShow ? SW_SHOWMINIMIZED : SW_HIDE);
        }
      }
    }
  } else if (Running && !App->TrayIconAdded && TrayIconWanted()) {
    AddTrayIconWithRetries();
  }

  TEXTMETRIC metrics;
  dc.GetTextMetrics(metrics);
  std::lock_guard<std::mutex> lock(statusLock_);
  for (int i = 0; i < s.StatusLineCount; ++i) dc.TextOut(0, i * metrics.tmHeight, s.StatusLines[i]);
}

// --- Tray icon, menu and hot key

bool httpWindow::TrayIconWanted() const {
  return settings().NotifyIcon != 0 && settings().NotifyIconShow != 0;
}

bool httpWindow::AddTrayIcon() {
  NOTIFYICONDATA data = shell::TrayIconData(GetHandle(), NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = shell::kTrayCallbackMessage;
  HICON icon = LoadIcon(nullptr, shell::kMainIcon);
  data.hIcon = icon;
  std::snprintf(data.szTip, sizeof data.szTip, "%s", shell::kTrayTip);
  const BOOL added = Shell_NotifyIcon(NIM_ADD, &data);
  DestroyIcon(icon);
  if (added != 0 && Frame != nullptr) Frame->ForgetShownStatus();
  return added != 0;
}

bool httpWindow::RemoveTrayIcon() {
  NOTIFYICONDATA data = shell::TrayIconData(GetHandle(), 0);
  return Shell_NotifyIcon(NIM_DELETE, &data) != 0;
}

void httpWindow::AddTrayIconWithRetries() {
  // Without a tray host every paint would wait for it again; its start is announced.
  if (trayHostMissing_) return;
  for (int attempt = 0; attempt < kTrayAddAttempts; ++attempt) {
    if (attempt > 0) Sleep(kTrayAddPauseMs);
    if (AddTrayIcon()) {
      App->TrayIconAdded = 1;
      Frame->ShowWindow(SW_HIDE);
      return;
    }
  }
  trayHostMissing_ = true;
}

LRESULT httpWindow::EvTrayNotify(WPARAM id, LPARAM mouseMessage) {
  if (id != shell::kTrayIconId) return 0;
  if (mouseMessage == WM_LBUTTONDOWN && !App->ServiceMode) {
    Frame->ShowWindow(SW_SHOWNORMAL);
    Frame->SetForegroundWindow();
  } else if (mouseMessage == WM_LBUTTONDOWN || mouseMessage == WM_RBUTTONDOWN) {
    OpenTrayMenu();
  }
  return 0;
}

void httpWindow::OpenTrayMenu() {
  POINT point{0, 0};
  GetCursorPos(&point);
  ScreenToClient(GetHandle(), &point);
  Frame->SetForegroundWindow();
  SendMessage(WM_RBUTTONDOWN, kFromTray, MAKELPARAM(point.x, point.y));
}

void httpWindow::EvRButtonDown(UINT modKeys, const TPoint& point) {
  if (modKeys != kFromTray) DefaultProcessing();
  const shell::Settings& s = settings();
  const TPopupMenu menu = shell::TrayMenu(s.English != 0, s.Cache != 0, s.CacheOnly != 0, App->ServiceMode != 0);
  POINT screen{point.x, point.y};
  ClientToScreen(GetHandle(), &screen);
  // The chosen command goes to this window and on up to the application's table.
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, TPoint(screen.x, screen.y), 0,
                      GetHandle());
  if (modKeys == kFromTray) Frame->SetForegroundWindow();
}

void httpWindow::EvHotKey(int) {
  DefaultProcessing();
  OpenTrayMenu();
}

// --- Close and the tray host's restart

bool httpWindow::CanClose() {
  const bool answer = TWindow::CanClose();
  if (Running && !App->ServiceMode) {
    StopServer();
  } else {
    Frame->ShowWindow(SW_SHOWNORMAL);
    App->TrayIconAdded = 0;
  }
  return answer;
}

// The tray host lost every icon when it restarted: a box tells so, then the icon is added again.
// The window procedure adds once more after the base processing; the tray refuses that one while
// the icon is there.
LRESULT httpWindow::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (TaskbarCreatedMsg != 0 && msg == TaskbarCreatedMsg) {
    MessageBox("TaskbarRestart", "DefWindowProc", MB_OK);
    trayHostMissing_ = false;
    if (TrayIconWanted()) App->TrayIconAdded = AddTrayIcon() ? 1 : 0;
  }
  return TWindow::DefWindowProc(msg, wParam, lParam);
}

LRESULT httpWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = TWindow::WindowProc(msg, wParam, lParam);
  if (TaskbarCreatedMsg != 0 && msg == TaskbarCreatedMsg && TrayIconWanted() && AddTrayIcon()) {
    App->TrayIconAdded = 1;
  }
  return result;
}

}  // namespace server
