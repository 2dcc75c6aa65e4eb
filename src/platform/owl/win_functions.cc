// The USER32 free functions over the window model, and RegisterWindowMessage.
#include "platform/owl/win_functions.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/owl/backend.h"
#include "platform/owl/window_registry.h"

// Turns calls on a window handle into member calls on the object it points to, with the null test
// done here. A null handle yields 0 or null, except in SetFocus, which then leaves the focus alone
// and reports who has it. Cursor and client-origin queries go to the backend, while system colours
// are constants. The only state kept here is RegisterWindowMessage's table of names, which has its
// own lock.
HWND GetDlgItem(HWND dialog, int id) { return dialog ? dialog->GetDlgItem(id) : nullptr; }

BOOL SetDlgItemText(HWND dialog, int id, const char* text) { return dialog && dialog->SetDlgItemText(id, text); }

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  if (dialog == nullptr) return 0;
  return dialog->GetDlgItemText(id, buffer, size);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  return dialog && dialog->SetDlgItemInt(id, value, isSigned != 0);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (dialog == nullptr) {
    // The flag is cleared as well, so the 0 returned for a null dialog cannot pass for a number
    // that was read.
    if (translated) *translated = 0;
    return 0;
  }
  return dialog->GetDlgItemInt(id, translated, isSigned != 0);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) { return dialog && dialog->CheckDlgButton(id, check); }

UINT IsDlgButtonChecked(HWND dialog, int id) { return dialog ? dialog->IsDlgButtonChecked(id) : 0; }

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  return dialog && dialog->CheckRadioButton(firstId, lastId, checkId);
}

BOOL IsWindow(HWND window) { return window && window->IsWindow(); }
BOOL EnableWindow(HWND window, BOOL enable) { return window && window->EnableWindow(enable != 0); }
BOOL IsWindowEnabled(HWND window) { return window && window->IsWindowEnabled(); }
BOOL IsWindowVisible(HWND window) { return window && window->IsWindowVisible(); }
BOOL ShowWindow(HWND window, int cmdShow) { return window && window->ShowWindow(cmdShow); }
HWND SetFocus(HWND window) { return window ? window->SetFocus() : owl::detail::FocusWindow(); }
HWND GetFocus() { return owl::detail::FocusWindow(); }
BOOL SetForegroundWindow(HWND window) { return window && window->SetForegroundWindow(); }

BOOL SetWindowText(HWND window, const char* text) {
  if (window == nullptr) return 0;
  window->SetWindowText(text);
  return 1;
}

int GetWindowText(HWND window, char* buffer, int size) { return window ? window->GetWindowText(buffer, size) : 0; }
int GetWindowTextLength(HWND window) { return window ? window->GetWindowTextLength() : 0; }

// The rectangle is unused: a request to redraw one part reaches the window without its bounds.
BOOL InvalidateRect(HWND window, const RECT*, BOOL erase) {
  if (window == nullptr) return 0;
  window->Invalidate(erase != 0);
  return 1;
}

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return window ? window->SendMessage(msg, wParam, lParam) : 0;
}

BOOL PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return window && window->PostMessage(msg, wParam, lParam);
}

// The timer procedure is ignored; only the id and the interval reach the window.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void*) { return window ? window->SetTimer(id, elapse) : 0; }
BOOL KillTimer(HWND window, UINT_PTR id) { return window && window->KillTimer(id); }

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return 0;
  TPoint p = owl::GetBackend().CursorPos();
  *point = p;
  return 1;
}

// Adds the screen position of the client area in place: with the origin at (100, 50), the point
// (10, 20) becomes (110, 70).
BOOL ClientToScreen(HWND window, POINT* point) {
  if (window == nullptr || point == nullptr) return 0;
  TPoint origin = owl::GetBackend().ClientOrigin(*window);
  point->x += origin.x, point->y += origin.y;
  return 1;
}

// The inverse of ClientToScreen: with the same origin, (110, 70) becomes (10, 20) again.
BOOL ScreenToClient(HWND window, POINT* point) {
  if (window == nullptr || point == nullptr) return 0;
  TPoint origin = owl::GetBackend().ClientOrigin(*window);
  point->x -= origin.x, point->y -= origin.y;
  return 1;
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_MENU:
    case COLOR_BTNFACE: return RGB(212, 208, 200);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    // An index not listed gets the same grey as a button face.
    default: return RGB(212, 208, 200);
  }
}

UINT RegisterWindowMessage(const char* name) {
  static std::mutex mutex;
  static std::map<std::string, UINT> numbers;
  if (name == nullptr || *name == '\0') return 0;
  std::lock_guard<std::mutex> lock(mutex);
  // The table's size before the insertion gives the next number: the first name gets 0xC000, the
  // second 0xC001. For a known name emplace inserts nothing and its first number is returned.
  // Entries are not removed, so the size keeps growing with new names, and the lock stops two
  // threads from reading the same size.
  auto [it, added] = numbers.emplace(name, WM_REGISTERED_FIRST + static_cast<UINT>(numbers.size()));
  return it->second;
}
