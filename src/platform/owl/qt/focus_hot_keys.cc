// Hot keys from the application's key events.
#include "platform/owl/qt/focus_hot_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/owl/backend.h"
#include "platform/owl/global_hot_key.h"
#include "platform/owl/qt/widgets.h"

namespace owl::qt {

// Watches the application's events through a filter on the application object and compares key
// presses with the combinations in keys_. A match goes to HotKeyPressed and the event is
// swallowed, so the focused widget does not get it.
FocusHotKeys::FocusHotKeys() { QCoreApplication::instance()->installEventFilter(this); }

FocusHotKeys::~FocusHotKeys() {
  // instance() is null once the application object is gone; the filter went with it.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool FocusHotKeys::Grab(int handle, UINT modifiers, UINT vk) {
  keys_[handle] = {modifiers, vk};
  return true;
}

void FocusHotKeys::Release(int handle) { keys_.erase(handle); }

bool FocusHotKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || keys_.empty()) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers held = key->modifiers();
  const UINT modifiers = (held & Qt::AltModifier ? MOD_ALT : 0) | (held & Qt::ControlModifier ? MOD_CONTROL : 0) |
                         (held & Qt::ShiftModifier ? MOD_SHIFT : 0) | (held & Qt::MetaModifier ? MOD_WIN : 0);
  const UINT vk = VirtualKeyOf(key);
  for (const auto& [handle, wanted] : keys_) {
    // The modifiers must match exactly: with Ctrl+K grabbed, Ctrl+Shift+K passes through.
    if (wanted.first == modifiers && wanted.second == vk) {
      HotKeyPressed(handle);
      // Leaving the loop at once matters: a handler that releases its key erases from the map
      // being walked.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace owl::qt
