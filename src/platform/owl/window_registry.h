// Internal to the window layer: every live TWindow object by serial number, so that work posted
// to a window (PostMessage, timers, tray clicks) finds it only while it exists, and the focus.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/owl/win_ui_types.h"

namespace owl::detail {

std::uint64_t RegisterWindow(TWindow* window);  // any thread
void UnregisterWindow(TWindow* window);
// The window with this serial, or null once it is deleted (UI thread).
TWindow* FindWindow(std::uint64_t serial);
// The serial of a live window object, 0 for a pointer that is none (any thread).
std::uint64_t SerialOf(const TWindow* window);
// Every live window object, oldest first (UI thread).
std::vector<TWindow*> AllWindows();

TWindow* FocusWindow();
void SetFocusWindow(TWindow* window);

// Called when a window is destroyed: its tray icons and hot keys go with it.
void ReleaseTrayIcons(TWindow* owner);
void ReleaseHotKeys(TWindow* owner);

}  // namespace owl::detail
