// The Windows virtual keys a hot key can be made of, with their X keysyms (for the key grab) and
// the names the hot-key control shows ("Ctrl + Alt + H").
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <string>

#include "platform/owl/win_ui_types.h"

namespace owl::qt {

// The X keysym of a virtual key (its unshifted symbol), 0 when the key has none here.
unsigned KeysymOfVirtualKey(UINT vk);
// The name of a virtual key, empty when it has none here.
std::string VirtualKeyName(UINT vk);
// A hot-key control value (HOTKEYF_* in the high byte) as the control shows it; "None" for 0.
std::string HotKeyText(WORD hotKey);

}  // namespace owl::qt
