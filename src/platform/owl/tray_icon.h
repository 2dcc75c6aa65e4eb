// Shell_NotifyIcon, the tray icon: NIM_ADD, NIM_MODIFY, NIM_DELETE and NIM_SETVERSION with the
// notify-icon record. The model keeps the table of icons, so a second add of the same (window, id)
// is refused whatever the backend; an add also fails while no tray host is there. A click on an
// icon posts its callback message to its window with wParam the icon id and lParam the mouse
// message (WM_LBUTTONDOWN, WM_RBUTTONDOWN). When the tray host restarts, its icons are gone and
// every window gets the registered message "TaskbarCreated". A destroyed window's icons go too.
//
// Threads: on the UI thread the call takes effect at once and its result is the shell's; from
// another thread (a status text from a server thread) it is posted in order and answers TRUE.
#pragma once

#include <vector>

#include "platform/owl/backend.h"
#include "platform/owl/icon.h"

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr DWORD NIM_SETFOCUS = 3;
inline constexpr DWORD NIM_SETVERSION = 4;
inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;

struct NOTIFYICONDATA {
  DWORD cbSize;  // any size is taken
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  char szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  char szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  char szInfoTitle[64];
  DWORD dwInfoFlags;
};

BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data);

namespace owl {

// The icons in the tray now, in the order they were added (UI thread).
std::vector<TrayIconState> TrayIcons();

}  // namespace owl
