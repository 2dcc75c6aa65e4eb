// Shell_NotifyIcon on Qt: one QSystemTrayIcon per icon of the model's table, with its picture and
// tip; a left click reports WM_LBUTTONDOWN, a right click (Qt's context request) WM_RBUTTONDOWN, a
// double click WM_LBUTTONDBLCLK. Qt reaches the desktop's tray by StatusNotifierItem or by XEmbed;
// an add fails while neither host is there.
//
// The tray host's restart: Qt docks its icons again by itself, but the model must hear of it (its
// table empties and "TaskbarCreated" goes to every window, which adds the icon again). A timer
// watches the host every second: on X11 the owner of the tray selection (a new window is a new
// host), elsewhere Qt's availability; a host that comes, or comes anew, drops our icons and tells
// the model. UI thread only.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include "platform/owl/backend.h"
#include "platform/owl/qt/backend_services.h"
#include "platform/owl/qt/x11_tray_host.h"

namespace owl::qt {

class TrayIcons {
 public:
  // `x11`: the desktop is an X server, whose tray selection tells the host.
  TrayIcons(BackendServices& services, bool x11);
  TrayIcons(const TrayIcons&) = delete;
  TrayIcons& operator=(const TrayIcons&) = delete;
  ~TrayIcons();

  bool Add(const TrayIconState& icon);
  bool Modify(const TrayIconState& icon);
  void Delete(const TrayIconState& icon);
  // The icon of (owner, id), null when there is none (tests).
  QSystemTrayIcon* Find(HWND owner, UINT id) const;
  // Looks at the host now; the timer does this every second.
  void WatchHost();

 private:
  std::uint32_t HostNow();
  void Show(QSystemTrayIcon& shown, const TrayIconState& icon);

  BackendServices& services_;
  std::unique_ptr<X11TrayHost> x11Host_;
  std::map<std::pair<HWND, UINT>, QPointer<QSystemTrayIcon>> icons_;
  std::uint32_t host_ = 0;
  QTimer watch_;
};

}  // namespace owl::qt
