// Calls handed to the UI thread from any thread, run there in the order they were handed over.
// The function objects wait in a queue under a lock of ours and Qt carries only a bare event per
// call, so each hand-over is one that a reader (and a thread checker, which cannot see the locks
// inside Qt) sees whole. One call runs per event: a call that runs a loop of its own (a box) lets
// the calls after it run inside that loop, as Qt's own queued calls do.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace owl::qt {

class CallQueue : public QObject {
 public:
  // Any thread.
  void Push(std::function<void()> call);

 protected:
  // Qt hands the object its events of a registered type here; this one posts no other kind.
  void customEvent(QEvent* event) override;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;  // oldest first
};

}  // namespace owl::qt
