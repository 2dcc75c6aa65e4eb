// RegisterHotKey / UnregisterHotKey: a key that reaches the window from anywhere on the desktop
// as WM_HOTKEY (wParam the id, lParam MAKELPARAM(modifiers, vk)). Registration fails when the
// window already has that id, when another registration holds the same key, or when the backend
// cannot grab it (another program holds it, or the desktop allows no global grab). A destroyed window's keys
// are unregistered. UI thread only.
#pragma once

#include "platform/owl/win_ui_types.h"

inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;
inline constexpr UINT MOD_WIN = 0x0008;

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND window, int id);
