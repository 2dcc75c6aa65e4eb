// The popup menu and its placement.
#include "platform/owl/qt/popup_menu.h"

#include <QMenu>

#include "platform/owl/qt/menu_builder.h"

namespace owl::qt {

// Fills a popup without a callback, shifts the opening point by the menu's size hint and reads the
// command from the action exec returns. A 100 by 60 menu aligned right and bottom at (300, 200)
// opens at (200, 140).
UINT TrackMenu(const TMenu& menu, UINT flags, TPoint screen) {
  QMenu popup;
  FillMenu(popup, menu.Items());
  const QSize size = popup.sizeHint();
  QPoint at(screen.x, screen.y);
  if (flags & TPM_RIGHTALIGN) {
    at.rx() -= size.width();
  } else if (flags & TPM_CENTERALIGN) {
    at.rx() -= size.width() / 2;
  }
  if (flags & TPM_BOTTOMALIGN) {
    at.ry() -= size.height();
  } else if (flags & TPM_VCENTERALIGN) {
    at.ry() -= size.height() / 2;
  }
  return CommandOf(popup.exec(at));
}

}  // namespace owl::qt
