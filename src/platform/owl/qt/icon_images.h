// The icon resources (resources.h) as Qt pictures, made from their ARGB pixels once per
// registration. An icon registered without pixels, or not registered, shows as a grey frame of
// its size, so that a missing picture is visible rather than blank. UI thread only.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QIcon>
#include <QPixmap>

namespace owl::qt {

QPixmap IconPixmap(int iconId);
QIcon IconOf(int iconId);

}  // namespace owl::qt
