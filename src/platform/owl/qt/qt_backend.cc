// The Qt backend: loops, posting, quits, timers, deferred deletions, and the shell and modal
// calls handed to their parts.
#include "platform/owl/qt/qt_backend.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <future>

#include "platform/owl/message_box.h"
#include "platform/owl/qt/file_dialog_view.h"
#include "platform/owl/qt/focus_hot_keys.h"
#include "platform/owl/qt/message_box_view.h"
#include "platform/owl/qt/popup_menu.h"
#include "platform/owl/qt/tray_icons.h"
#include "platform/owl/qt/x11_hot_keys.h"
#include "platform/owl/window.h"
#include "platform/owl/window_registry.h"

namespace owl::qt {

// Runs the loops, timers and calls from other threads on Qt, and hands windows, tray, boxes and
// hot keys to their parts. Posted work and quits pass through calls_, which keeps their order.
// Posted work and timers run inside Dispatch, which counts its depth so that Dispose can put
// deletions off, and keeps an exception in pending_ while it ends the loops; RunLoop or RunModal
// throws it again after its own loop has returned. A quit ends the nested loops and then the main
// one, or waits in pendingQuit_ for the next RunLoop.
QtBackend::QtBackend(std::string platform) : platform_(std::move(platform)), views_(*this) {
  const bool x11 = platform_.rfind("xcb", 0) == 0;
  tray_ = std::make_unique<TrayIcons>(static_cast<BackendServices&>(*this), x11);
  if (x11) {
    x11Keys_ = std::make_unique<X11HotKeys>([](int handle) { HotKeyPressed(handle); });
  } else if (platform_.rfind("wayland", 0) == 0) {
    focusKeys_ = std::make_unique<FocusHotKeys>();
  }
}

QtBackend::~QtBackend() {
  for (auto& [id, timer] : timers_) delete timer;
  tray_.reset();
  FlushDeletions();
}

const char* QtBackend::Name() const { return QT_VERSION_MAJOR >= 6 ? "qt6" : "qt5"; }

bool QtBackend::OnUiThread() const { return QThread::currentThread() == context_.thread(); }

QSystemTrayIcon* QtBackend::TrayIconOf(HWND owner, UINT id) const { return tray_->Find(owner, id); }

void QtBackend::FlushDeletions() {
  // At a greater depth a handler is still on the stack and may be using the objects due for
  // deletion.
  if (dispatchDepth_ == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- Handlers, deletions and exceptions

void QtBackend::Dispatch(const std::function<void()>& action) {
  ++dispatchDepth_;
  try {
    action();
  } catch (...) {
    // The exception must not travel through Qt's event loop, so it is stored. Only the first is
    // kept; later ones, thrown while the loops end, are dropped.
    if (!pending_) pending_ = std::current_exception();
    EndLoops();
    if (mainLoop_) mainLoop_->exit(0);
  }
  --dispatchDepth_;
}

void QtBackend::Dispose(QObject* object) {
  if (object == nullptr) return;
  // Inside a handler the object may be the very one whose signal is being delivered, so it is
  // deleted later.
  if (dispatchDepth_ > 0) {
    object->deleteLater();
  } else {
    delete object;
  }
}

void QtBackend::RethrowPending() {
  if (!pending_) return;
  std::exception_ptr error = pending_;
  // Cleared before the throw, so that an outer loop does not throw the same error again.
  pending_ = nullptr;
  std::rethrow_exception(error);
}

// --- Loops

int QtBackend::RunLoop() {
  QEventLoop loop;
  mainLoop_ = &loop;
  quitting_ = false;
  if (pendingQuit_) {
    // Taken while no main loop ran: this loop ends once the work queued before it has run.
    const int status = *pendingQuit_;
    // From here Quitting() is false again, so work queued earlier can still open boxes until
    // TakeQuit runs.
    pendingQuit_.reset();
    calls_.Push([this, status] { TakeQuit(status); });
  }
  const int status = loop.exec();
  mainLoop_ = nullptr;
  quitting_ = false;
  // Before the rethrow, so that waiting deletions are not skipped when an error leaves this
  // method.
  FlushDeletions();
  RethrowPending();
  return status;
}

void QtBackend::QuitLoop(int status) {
  calls_.Push([this, status] { TakeQuit(status); });
}

void QtBackend::TakeQuit(int status) {
  EndLoops();
  if (mainLoop_) {
    quitting_ = true;
    mainLoop_->exit(status);
  } else {
    pendingQuit_ = status;
  }
}

void QtBackend::EndLoops() {
  // exit only marks the loops; they return one by one, innermost first, as the stack unwinds.
  for (QEventLoop* loop : nested_) loop->exit(0);
  // Popup menus run loops of Qt's own, which end when the menu closes.
  for (int i = 0; i < 16 && QApplication::activePopupWidget() != nullptr; ++i) QApplication::activePopupWidget()->close();
}

void QtBackend::Post(std::function<void()> work) {
  calls_.Push([this, work = std::move(work)] { Dispatch(work); });
}

void QtBackend::RunNestedLoop(QEventLoop& loop) {
  // A loop started now would miss the exit that EndLoops has already sent to the others.
  if (Quitting()) return;
  nested_.push_back(&loop);
  loop.exec();
  nested_.erase(std::remove(nested_.begin(), nested_.end(), &loop), nested_.end());
}

void QtBackend::RunModal(TWindow&, ModalLoop& loop) {
  // The modal window may have ended before its loop began; there would be nothing left to stop the
  // loop.
  if (loop.ended || Quitting()) return;
  QEventLoop events;
  modal_.emplace_back(&loop, &events);
  RunNestedLoop(events);
  modal_.erase(std::remove(modal_.begin(), modal_.end(), std::make_pair(&loop, &events)), modal_.end());
  // Last, so that modal_ no longer points at the local event loop when an error is thrown.
  // RunNestedLoop itself does not rethrow: an error raised under a message box waits for the
  // enclosing RunModal or RunLoop.
  RethrowPending();
}

void QtBackend::ModalEnded(ModalLoop& loop) {
  for (auto& [modal, events] : modal_) {
    // If another loop runs inside this one, RunModal returns only after that inner loop has ended
    // too.
    if (modal == &loop) events->exit(0);
  }
}

int QtBackend::StartTimer(UINT milliseconds, std::function<void()> fire) {
  auto* timer = new QTimer(&context_);
  // Windows runs no timer faster than every 10 ms.
  timer->setInterval(static_cast<int>(std::clamp<UINT>(milliseconds, 10, 0x7FFFFFFF)));
  QObject::connect(timer, &QTimer::timeout, &context_, [this, fire = std::move(fire)] { Dispatch(fire); });
  timer->start();
  // Ids start at 1 and are not reused after StopTimer.
  const int id = nextTimer_++;
  timers_[id] = timer;
  return id;
}

void QtBackend::StopTimer(int timer) {
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  it->second->stop();
  // A timer may stop itself from its own handler: at that depth Dispose defers the deletion, so
  // the stored `fire` lives until it returns.
  Dispose(it->second);
  timers_.erase(it);
}

// --- Interaction

TPoint QtBackend::CursorPos() {
  const QPoint at = QCursor::pos();
  return TPoint(at.x(), at.y());
}

int QtBackend::ShowBox(MessageBoxRequest request) {
  // The owner may have gone while the box travelled here from another thread.
  if (request.owner != nullptr && (owl::detail::SerialOf(request.owner) == 0 || !request.owner->IsWindow())) {
    request.owner = nullptr;
  }
  return ShowMessageBox(request, views_.ShownTopLevel(request.owner), *this);
}

int QtBackend::MessageBox(const MessageBoxRequest& request) {
  // The UI thread must show the box directly: waiting for a queued call that only it can run would
  // block it for good.
  if (OnUiThread()) return ShowBox(request);
  // Widgets live on the UI thread: the box is shown there and this thread waits for the answer.
  auto answer = std::make_shared<std::promise<int>>();
  std::future<int> chosen = answer->get_future();
  calls_.Push([this, request, answer] { answer->set_value(ShowBox(request)); });
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    return DefaultMessageBoxButton(request.type);
  }
}

void QtBackend::Beep(UINT) { QApplication::beep(); }

UINT QtBackend::TrackPopupMenu(const TMenu& menu, UINT flags, TPoint screen, HWND) {
  // A menu runs a loop of Qt's own that is not in nested_; opened after EndLoops has closed the
  // popups, it would hold up the quit.
  if (Quitting()) return 0;
  return TrackMenu(menu, flags, screen);
}

bool QtBackend::OpenFileDialog(FileDialogRequest& request) {
  return RunFileDialog(request, views_.ShownTopLevel(request.owner), *this);
}

bool QtBackend::TrayAdd(const TrayIconState& icon) { return tray_->Add(icon); }

bool QtBackend::TrayModify(const TrayIconState& icon) { return tray_->Modify(icon); }

void QtBackend::TrayDelete(const TrayIconState& icon) { tray_->Delete(icon); }

bool QtBackend::GrabHotKey(int hotKey, UINT modifiers, UINT vk) {
  // At most one of the two exists, chosen by platform in the constructor; with neither, as
  // offscreen, the grab fails.
  if (x11Keys_) return x11Keys_->Grab(hotKey, modifiers, vk);
  if (focusKeys_) return focusKeys_->Grab(hotKey, modifiers, vk);
  return false;
}

void QtBackend::ReleaseHotKey(int hotKey) {
  if (x11Keys_) x11Keys_->Release(hotKey);
  if (focusKeys_) focusKeys_->Release(hotKey);
}

}  // namespace owl::qt
