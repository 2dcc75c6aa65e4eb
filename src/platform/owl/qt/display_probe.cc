// The display probes: xcb_connect for X, a Unix socket connect for Wayland.
#include "platform/owl/qt/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace owl::qt {

// Each probe opens a real connection and closes it at once, so an address left behind by a dead
// server counts as no answer. Unset or empty variables mean no display.
bool XDisplayAnswers(const char* display) {
  if (display == nullptr) display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  bool answers = connection != nullptr && xcb_connection_has_error(connection) == 0;
  // xcb_connect returns an object even when it fails, and that object has to be released as well.
  if (connection != nullptr) xcb_disconnect(connection);
  return answers;
}

bool WaylandDisplayAnswers() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  std::string path = name;
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    // "wayland-0" under /run/user/1000 becomes /run/user/1000/wayland-0.
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

}  // namespace owl::qt
