// THotKey: the hot-key control. Its value is a WORD: the low byte a virtual key, the high byte
// HOTKEYF_SHIFT, HOTKEYF_CONTROL, HOTKEYF_ALT, HOTKEYF_EXT (0x0648 is Ctrl+Alt+H). It sends no
// notification, neither for a program's nor for a person's change.
#pragma once

#include "platform/owl/control.h"

class THotKey : public TControl {
 public:
  THotKey(TWindow* parent, int resourceId) : TControl(parent, resourceId, owl::WindowKind::HotKey) {}

  WORD GetHotKey() const { return value_; }
  void SetHotKey(WORD hotKey);
  void SetHotKey(BYTE vk, BYTE modifiers) { SetHotKey(MAKEWORD(vk, modifiers)); }

  bool UserSetHotKey(WORD hotKey);

 private:
  WORD value_ = 0;
};
