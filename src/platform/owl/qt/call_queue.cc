#include "platform/owl/qt/call_queue.h"

#include <QCoreApplication>
#include <QEvent>

namespace owl::qt {

namespace {

QEvent::Type CallEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

void CallQueue::Push(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Events and calls pair up by their order alone: whichever event comes takes the oldest call.
  QCoreApplication::postEvent(this, new QEvent(CallEventType()));
}

// The event itself is not read: it came through Qt's queue, whose lock a thread checker cannot
// see, and it carries nothing.
void CallQueue::customEvent(QEvent*) {
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (calls_.empty()) return;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  call();
}

}  // namespace owl::qt
