// The choice of the window layer's desktop backend at run time. MakeBackendIfUsable gives the Qt
// Widgets backend when the process is not a service, VONDREL_UI is not "headless" and a display
// answers: the X server of $DISPLAY (preferred: the global hot key is an X key grab) or the
// Wayland compositor of $WAYLAND_DISPLAY, each asked before Qt starts, so that Qt neither prints
// an error nor aborts. QT_QPA_PLATFORM, when set, names the platforms to try in its order
// ("offscreen" and "minimal" need no display). Otherwise, and when the platform's Qt plugin is not
// installed, it gives null and prints nothing: the caller installs the headless backend.
//
// The first backend made creates the process's Qt application object, which is kept for the
// process's life; Qt's warnings are written only when VONDREL_QT_LOG is set.
//
// platform_owl_qt exists only where the build found Qt; linking it defines VONDREL_OWL_QT, so that
// code built without Qt leaves the call out. This is the one header of this folder for other code.
#pragma once

#include <memory>

#include "platform/owl/backend.h"

namespace owl::qt {

std::unique_ptr<Backend> MakeBackendIfUsable(bool serviceMode);

}  // namespace owl::qt
