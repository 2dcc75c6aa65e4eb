// THotKey: the value of the hot-key control.
#include "platform/owl/hot_key_control.h"

#include "platform/owl/backend.h"

void THotKey::SetHotKey(WORD hotKey) {
  if (value_ == hotKey) return;
  value_ = hotKey;
  NotifyView(owl::Change::HotKey);
}

bool THotKey::UserSetHotKey(WORD hotKey) {
  if (!AcceptsUserInput()) return false;
  SetFocusFromUser();
  SetHotKey(hotKey);
  return true;
}
