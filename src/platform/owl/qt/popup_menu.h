// TrackPopupMenu on Qt: the menu opens at a screen point, aligned by the TPM_* flags (Qt puts
// the menu's top-left corner at the point; TPM_BOTTOMALIGN moves it up by its height,
// TPM_RIGHTALIGN left by its width, the centre flags by half), and answers the chosen command
// or 0. Either button chooses. A quit closes it (the backend closes the open popups). UI thread only.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include "platform/owl/menu.h"

namespace owl::qt {

UINT TrackMenu(const TMenu& menu, UINT flags, TPoint screen);

}  // namespace owl::qt
