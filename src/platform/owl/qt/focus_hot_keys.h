// The global hot key where no key grab exists (a Wayland desktop lets no client grab keys): the
// key is taken from the application's own key events, so it works only while a window of ours
// has the keyboard focus. An event filter on the application object. UI thread only.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QObject>
#include <map>
#include <utility>

#include "platform/owl/win_ui_types.h"

namespace owl::qt {

class FocusHotKeys : public QObject {
 public:
  FocusHotKeys();
  ~FocusHotKeys() override;

  bool Grab(int handle, UINT modifiers, UINT vk);  // MOD_* and a virtual key
  void Release(int handle);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::map<int, std::pair<UINT, UINT>> keys_;  // handle -> modifiers, virtual key
};

}  // namespace owl::qt
