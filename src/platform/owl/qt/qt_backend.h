// The window layer's backend on Qt Widgets (Qt 6, or Qt 5.15): the loop is a QEventLoop per run
// (so the loop runs again after it ended, as OwlMain's passes need), posted work and quits travel
// as queued calls to one object in posting order, timers are QTimers, modal windows, boxes and
// the file dialog run nested loops that a quit ends first. The views (views.h) show the windows;
// the tray (tray_icons.h), the global hot key (x11_hot_keys.h on X11, focus_hot_keys.h on other
// desktops, none offscreen), menus, boxes and the file dialog have their own files.
//
// Made by backend_chooser.h once the application object exists; one per process.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QObject>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/owl/backend.h"
#include "platform/owl/qt/backend_services.h"
#include "platform/owl/qt/call_queue.h"
#include "platform/owl/qt/views.h"

class QEventLoop;
class QSystemTrayIcon;
class QTimer;

namespace owl::qt {

class FocusHotKeys;
class TrayIcons;
class X11HotKeys;

class QtBackend : public Backend, private BackendServices {
 public:
  // `platform`: the Qt platform the application object runs on ("xcb", "wayland", "offscreen").
  explicit QtBackend(std::string platform);
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;
  ~QtBackend() override;

  // What tests look at: the widget of a window, the tray icon of (owner, id).
  QWidget* WidgetOf(const TWindow* window) const { return views_.WidgetOf(window); }
  QSystemTrayIcon* TrayIconOf(HWND owner, UINT id) const;
  // Runs the deletions that waited for handlers to return (tests outside any loop).
  void FlushDeletions();

  const char* Name() const override;
  int RunLoop() override;
  void QuitLoop(int status) override;
  void Post(std::function<void()> work) override;
  void RunModal(TWindow& window, ModalLoop& loop) override;
  void ModalEnded(ModalLoop& loop) override;
  int StartTimer(UINT milliseconds, std::function<void()> fire) override;
  void StopTimer(int timer) override;
  void Update(TWindow& window, Change change, int index) override { views_.Update(window, change, index); }
  TRect ItemRect(const TListWindow& list, int row, int part) override { return views_.ItemRect(list, row, part); }
  TEXTMETRIC TextMetrics(const TWindow& window) override { return views_.TextMetrics(window); }
  TPoint ClientOrigin(const TWindow& window) override { return views_.ClientOrigin(window); }
  TPoint CursorPos() override;
  int MessageBox(const MessageBoxRequest& request) override;
  void Beep(UINT type) override;
  UINT TrackPopupMenu(const TMenu& menu, UINT flags, TPoint screen, HWND owner) override;
  bool OpenFileDialog(FileDialogRequest& request) override;
  bool TrayAdd(const TrayIconState& icon) override;
  bool TrayModify(const TrayIconState& icon) override;
  void TrayDelete(const TrayIconState& icon) override;
  bool GrabHotKey(int hotKey, UINT modifiers, UINT vk) override;
  void ReleaseHotKey(int hotKey) override;

 private:
  void Dispatch(const std::function<void()>& action) override;
  void RunNestedLoop(QEventLoop& loop) override;
  bool Quitting() const override { return quitting_ || pendingQuit_.has_value(); }
  void Dispose(QObject* object) override;

  bool OnUiThread() const;
  int ShowBox(MessageBoxRequest request);
  void TakeQuit(int status);
  void EndLoops();
  void RethrowPending();

  const std::string platform_;
  QObject context_;  // timers run through it; its thread is the UI thread
  CallQueue calls_;  // posted work, quits and boxes of other threads
  Views views_;
  std::unique_ptr<TrayIcons> tray_;
  std::unique_ptr<X11HotKeys> x11Keys_;
  std::unique_ptr<FocusHotKeys> focusKeys_;
  std::map<int, QTimer*> timers_;
  int nextTimer_ = 1;
  QEventLoop* mainLoop_ = nullptr;
  std::vector<QEventLoop*> nested_;  // innermost last
  std::vector<std::pair<ModalLoop*, QEventLoop*>> modal_;
  bool quitting_ = false;          // a quit was taken and the loops are ending
  std::optional<int> pendingQuit_;  // a quit taken while no main loop ran: ends the next one
  int dispatchDepth_ = 0;
  std::exception_ptr pending_;
};

}  // namespace owl::qt
