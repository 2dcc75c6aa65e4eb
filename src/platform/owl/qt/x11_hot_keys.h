// RegisterHotKey's stand-in on X11: a key grab on the root window (XGrabKey, made with
// xcb_grab_key_checked on a private XCB connection of this object, so that a grab another client
// holds comes back as BadAccess and the registration fails as on Windows). A reader thread of its
// own waits for the presses (poll) and reports each on that thread; the caller posts it on.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/owl/win_ui_types.h"

struct xcb_connection_t;

namespace owl::qt {

class X11HotKeys {
 public:
  explicit X11HotKeys(std::function<void(int handle)> pressed);
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;
  ~X11HotKeys();

  // modifiers: MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN. False when no X server answers, the
  // keyboard has no key for `vk`, or another client holds the key.
  bool Grab(int handle, UINT modifiers, UINT vk);
  void Release(int handle);

 private:
  struct Key {
    std::uint8_t keycode;
    std::uint16_t modifiers;  // X modifier mask
  };
  bool Connect();
  std::uint8_t KeycodeOf(unsigned keysym);
  void Ungrab(const Key& key);
  void Read();

  std::function<void(int)> pressed_;
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::mutex mutex_;  // keys_
  std::map<int, Key> keys_;
  int wake_[2] = {-1, -1};
  std::thread reader_;
};

}  // namespace owl::qt
