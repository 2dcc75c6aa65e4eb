// Bringing a window to the front while a modal window of the program is up: the modal window
// keeps the keyboard, as a box modal to its owner does on the desktop the program comes from.
#include <QApplication>

#include "platform/owl/qt/views.h"
#include "platform/owl/window.h"

namespace owl::qt {

QWidget* Views::ModalKeeper(const TWindow& window, const QWidget* widget) const {
  // A box or dialog Qt runs as modal (its owner was on the screen when it opened).
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal->window() != widget && modal->isVisible()) return modal;
  // A dialog or sheet whose owner was hidden has no owner in Qt, but the model disabled the
  // owner for as long as it runs: the newest of them on the screen keeps the keyboard.
  if (window.IsWindowEnabled()) return nullptr;
  QWidget* newest = nullptr;
  std::uint64_t newestSerial = 0;
  for (const auto& [shown, view] : views_) {
    if (!shown->IsModal() || view.widget == nullptr || view.widget == widget) continue;
    if (!view.widget->isVisible() || view.serial < newestSerial) continue;
    newest = view.widget;
    newestSerial = view.serial;
  }
  return newest;
}

void Views::ShowForeground(TWindow& window, View& view) {
  QWidget* widget = view.widget;
  if (!widget->isWindow() || !widget->isVisible()) return;
  // Never activated over a modal window: that one comes up and keeps the keyboard instead.
  QWidget* target = ModalKeeper(window, widget);
  if (target == nullptr) target = widget;
  target->raise();
  target->activateWindow();
}

}  // namespace owl::qt
