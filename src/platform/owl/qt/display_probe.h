// Whether a display server answers, asked without any toolkit so that nothing is printed and
// nothing aborts (Qt aborts on a display it cannot open). The X server is asked with xcb_connect,
// which is silent where XOpenDisplay writes the server's refusal to standard error; a Wayland
// compositor is asked by connecting to its socket (socket, connect).
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

namespace owl::qt {

// The X server of `display` (null: $DISPLAY) accepts a connection.
bool XDisplayAnswers(const char* display = nullptr);
// The compositor of $WAYLAND_DISPLAY (a path, or a name under $XDG_RUNTIME_DIR) accepts one.
bool WaylandDisplayAnswers();

}  // namespace owl::qt
