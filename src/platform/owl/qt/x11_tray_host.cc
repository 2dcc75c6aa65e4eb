// The tray selection's owner, asked of the X server on each call.
#include "platform/owl/qt/x11_tray_host.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace owl::qt {

// Opens a private X connection, interns the tray selection's atom for the default screen once, and
// then answers Owner() with a fresh query to the server. connection_ is set only after both steps
// succeed, so a null pointer stands for a failed start.
X11TrayHost::X11TrayHost() {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  if (connection == nullptr || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return;
  }
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  // The 0 (only_if_exists) makes the server create a missing atom, so a tray host that starts
  // later is still found.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (atom == nullptr) {
    xcb_disconnect(connection);
    return;
  }
  selection_ = atom->atom;
  std::free(atom);
  connection_ = connection;
}

X11TrayHost::~X11TrayHost() {
  if (connection_) xcb_disconnect(connection_);
}

std::uint32_t X11TrayHost::Owner() {
  if (connection_ == nullptr || xcb_connection_has_error(connection_)) return 0;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
  if (reply == nullptr) return 0;
  std::uint32_t owner = reply->owner;
  std::free(reply);
  return owner;
}

}  // namespace owl::qt
