// The USER32 calls that the system's code makes next to the class library, over window handles
// (a handle is the model's TWindow, see win_ui_types.h). They behave as the TWindow members they
// forward to; a null handle fails as in Win32. UI thread only, except PostMessage.
#pragma once

#include "platform/owl/window.h"

HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);

BOOL IsWindow(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL ShowWindow(HWND window, int cmdShow);
HWND SetFocus(HWND window);
HWND GetFocus();
BOOL SetForegroundWindow(HWND window);
BOOL SetWindowText(HWND window, const char* text);
int GetWindowText(HWND window, char* buffer, int size);
int GetWindowTextLength(HWND window);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void* timerProc);
BOOL KillTimer(HWND window, UINT_PTR id);

BOOL GetCursorPos(POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);

// The classic Windows scheme's colours (COLOR_MENU is RGB(212, 208, 200)).
COLORREF GetSysColor(int index);
