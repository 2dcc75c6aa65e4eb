// Bringing a window to the front while a modal window of the program is up: the modal window
// keeps the keyboard, as a box modal to its owner does on the desktop the program comes from.
#include <QApplication>

#include "platform/owl/qt/views.h"
#include "platform/owl/window.h"

namespace owl::qt {
namespace {

const QWidget* OwnerOf(const QWidget* window) {
  return window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
}

// Whether the modal window keeps the input from `window`: an application-modal one from every
// window but those it owns, a window-modal one from its owners.
bool Blocks(const QWidget* modal, const QWidget* window) {
  for (const QWidget* w = window; w != nullptr; w = OwnerOf(w)) {
    if (w == modal) return false;
  }
  if (modal->windowModality() == Qt::ApplicationModal) return true;
  for (const QWidget* w = OwnerOf(modal); w != nullptr; w = OwnerOf(w)) {
    if (w == window) return true;
  }
  return false;
}

// The modal box or dialog Qt runs over `window` (its owner was on the screen when it opened).
QWidget* QtModalOver(const QWidget* window) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible() || !Blocks(modal, window)) return nullptr;
  return modal;
}

}  // namespace

QWidget* Views::ModalKeeper(const TWindow& window, const QWidget* widget) const {
  if (QWidget* modal = QtModalOver(widget)) return modal;
  // A dialog or sheet whose owner was hidden has no owner in Qt, but the model disabled the
  // owner for as long as it runs: the newest of them on the screen keeps the keyboard, or the
  // box Qt runs over that one.
  if (window.IsWindowEnabled()) return nullptr;
  QWidget* newest = nullptr;
  std::uint64_t newestSerial = 0;
  for (const auto& [shown, view] : views_) {
    if (!shown->IsModal() || view.widget == nullptr || view.widget == widget) continue;
    if (!view.widget->isVisible() || view.serial < newestSerial) continue;
    newest = view.widget;
    newestSerial = view.serial;
  }
  if (newest == nullptr) return nullptr;
  QWidget* over = QtModalOver(newest);
  return over != nullptr ? over : newest;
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
