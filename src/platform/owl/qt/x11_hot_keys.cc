// The X11 key grab: keysym to keycode through the core keyboard mapping, one grab per lock-key
// combination, and the reader thread.
#include "platform/owl/qt/x11_hot_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/owl/global_hot_key.h"
#include "platform/owl/qt/virtual_keys.h"

namespace owl::qt {
namespace {

// CapsLock (Lock) and NumLock (Mod2 on every common layout) must not stop the key: the key is
// grabbed once with each combination of them.
constexpr std::uint16_t kLockCombinations[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                               XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kMeaningfulModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

std::uint16_t XModifiers(UINT modifiers) {
  return static_cast<std::uint16_t>((modifiers & MOD_SHIFT ? XCB_MOD_MASK_SHIFT : 0) |
                                    (modifiers & MOD_CONTROL ? XCB_MOD_MASK_CONTROL : 0) |
                                    (modifiers & MOD_ALT ? XCB_MOD_MASK_1 : 0) |
                                    (modifiers & MOD_WIN ? XCB_MOD_MASK_4 : 0));
}

}  // namespace

X11HotKeys::X11HotKeys(std::function<void(int)> pressed) : pressed_(std::move(pressed)) {}

X11HotKeys::~X11HotKeys() {
  if (reader_.joinable()) {
    char stop = 0;
    ssize_t written = write(wake_[1], &stop, 1);
    (void)written;
    reader_.join();
  }
  if (connection_ != nullptr) {
    for (const auto& [handle, key] : keys_) Ungrab(key);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

bool X11HotKeys::Connect() {
  if (connection_ != nullptr) return true;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (connection == nullptr || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  connection_ = connection;
  root_ = screens.data->root;
  reader_ = std::thread(&X11HotKeys::Read, this);
  return true;
}

std::uint8_t X11HotKeys::KeycodeOf(unsigned keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
  if (mapping == nullptr) return 0;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
  const int perKey = mapping->keysyms_per_keycode;
  std::uint8_t keycode = 0;
  // The unshifted and shifted symbols of each key; the first key that has it wins.
  for (int k = 0; k < count && keycode == 0; ++k) {
    for (int column = 0; column < perKey && column < 2; ++column) {
      if (symbols[k * perKey + column] == keysym) {
        keycode = static_cast<std::uint8_t>(first + k);
        break;
      }
    }
  }
  std::free(mapping);
  return keycode;
}

bool X11HotKeys::Grab(int handle, UINT modifiers, UINT vk) {
  unsigned keysym = KeysymOfVirtualKey(vk);
  if (keysym == 0 || !Connect()) return false;
  Key key{KeycodeOf(keysym), XModifiers(modifiers)};
  if (key.keycode == 0) return false;
  std::vector<xcb_void_cookie_t> cookies;
  for (std::uint16_t locks : kLockCombinations) {
    cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, key.modifiers | locks, key.keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  bool granted = true;
  for (xcb_void_cookie_t cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      granted = false;
      std::free(error);
    }
  }
  if (!granted) {
    // Some combinations may have been granted before one was refused.
    Ungrab(key);
    xcb_flush(connection_);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  keys_[handle] = key;
  return true;
}

void X11HotKeys::Ungrab(const Key& key) {
  for (std::uint16_t locks : kLockCombinations) {
    xcb_ungrab_key(connection_, key.keycode, root_, key.modifiers | locks);
  }
}

void X11HotKeys::Release(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = keys_.find(handle);
  if (it == keys_.end()) return;
  Ungrab(it->second);
  xcb_flush(connection_);
  keys_.erase(it);
}

void X11HotKeys::Read() {
  pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        int handle = 0;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          for (const auto& [h, key] : keys_) {
            if (key.keycode == press->detail && key.modifiers == (press->state & kMeaningfulModifiers)) handle = h;
          }
        }
        if (handle != 0) {
          // The press made the key's grab an active grab of the whole keyboard for this
          // connection until the key is released: the menu the press opens could not take the
          // keyboard meanwhile, and would answer the mouse only. The grab is given up (and the
          // server has done so) before the press is reported.
          xcb_ungrab_keyboard(connection_, press->time);
          std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
          pressed_(handle);
        }
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection_)) return;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

}  // namespace owl::qt
