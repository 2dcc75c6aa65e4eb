// The main frame's menus: the menu bar resources 100 (English) and 101 (Japanese), and the tray
// and context menu that the server window opens from the tray icon, the hot key or a right click.
#pragma once

#include "platform/owl/menu.h"

namespace shell {

// Command ids of the menus besides the application's (http_app.h) and the class library's exit.
inline constexpr UINT kCmSave = 24333;    // shown grayed; nothing handles it
inline constexpr UINT kCmSaveAs = 24334;  // likewise

// Registers the menu bar resources; a number that already has a resource keeps it.
void AddFrameMenuResources();

// About, the two option sheets, CacheOnly (only with the cache on, checked with CacheOnly on),
// Open Log and Exit (grayed in service mode, where the frame must stay).
TPopupMenu TrayMenu(bool english, bool cache, bool cacheOnly, bool serviceMode);

}  // namespace shell
