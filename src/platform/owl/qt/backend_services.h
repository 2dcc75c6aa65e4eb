// What the parts of the Qt backend (views, tray, boxes, menus) need of the backend itself.
//
// Dispatch runs model code from a Qt handler: a person's input, posted work, a timer, a paint. It
// counts the handlers under way, so that a window the model destroys meanwhile has its widget
// deleted only once they have returned (Qt must not delete a widget inside its own handler), and
// it catches what the model throws, ends the loops that run and re-throws it from the model's
// RunLoop or RunModal, as the headless loop lets it through.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <functional>

class QEventLoop;
class QObject;

namespace owl::qt {

class BackendServices {
 public:
  virtual ~BackendServices() = default;
  virtual void Dispatch(const std::function<void()>& action) = 0;
  // Runs a nested loop that a quit ends as well (a box's, a file dialog's).
  virtual void RunNestedLoop(QEventLoop& loop) = 0;
  // A quit was taken and the loops are ending: no new modal interaction starts.
  virtual bool Quitting() const = 0;
  // Deletes an object now, or once the handlers under way have returned.
  virtual void Dispose(QObject* object) = 0;
};

}  // namespace owl::qt
