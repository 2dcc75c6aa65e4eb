// Who hosts the tray icons on an X11 desktop: the owner of the selection _NET_SYSTEM_TRAY_S<n>
// of the XEmbed system-tray protocol, asked on a private XCB connection (xcb_get_selection_owner).
// A new owner is a new tray host that holds none of the old icons: the moment the Windows shell
// broadcasts "TaskbarCreated".
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <cstdint>

struct xcb_connection_t;

namespace owl::qt {

class X11TrayHost {
 public:
  X11TrayHost();  // connects to $DISPLAY; without an X server Owner() stays 0
  X11TrayHost(const X11TrayHost&) = delete;
  X11TrayHost& operator=(const X11TrayHost&) = delete;
  ~X11TrayHost();

  // The window of the tray host now, 0 when there is none.
  std::uint32_t Owner();

 private:
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t selection_ = 0;  // the atom _NET_SYSTEM_TRAY_S<screen>
};

}  // namespace owl::qt
