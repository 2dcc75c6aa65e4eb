// The tray icons and the watch on their host.
#include "platform/owl/qt/tray_icons.h"

#include "platform/owl/qt/icon_images.h"
#include "platform/owl/qt/qt_text.h"
#include "platform/owl/win_messages.h"

namespace owl::qt {

// Keeps a map from owner and id to Qt tray icons, filled by Add, refreshed by Modify and emptied
// by Delete or by the arrival of a host. Clicks and host arrivals go to the model through
// services_.Dispatch. The timer compares HostNow with host_, which the constructor and Add also
// set, so that a host already seen is not announced as a new one.
TrayIcons::TrayIcons(BackendServices& services, bool x11) : services_(services) {
  if (x11) x11Host_ = std::make_unique<X11TrayHost>();
  host_ = HostNow();
  watch_.setInterval(1000);
  QObject::connect(&watch_, &QTimer::timeout, [this] { WatchHost(); });
  watch_.start();
}

TrayIcons::~TrayIcons() {
  for (auto& [key, icon] : icons_) delete icon.data();
}

std::uint32_t TrayIcons::HostNow() {
  // Without a selection owner the answer falls back to Qt's availability, as 1 or 0.
  if (x11Host_) {
    if (std::uint32_t owner = x11Host_->Owner()) return owner;
  }
  return QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0;
}

void TrayIcons::WatchHost() {
  const std::uint32_t host = HostNow();
  // From 0 to 7 is an arrival and so is 7 to 9. From 7 to 0 is not, but the 0 is stored, so the
  // same 7 coming back counts again.
  const bool arrived = host != 0 && host != host_;
  host_ = host;
  if (!arrived) return;
  for (auto& [key, icon] : icons_) {
    if (icon) services_.Dispose(icon);
  }
  // Emptied before the model hears of the restart, so that icons it adds during that call are not
  // dropped with the old ones.
  icons_.clear();
  services_.Dispatch([] { TrayHostRestarted(); });
}

void TrayIcons::Show(QSystemTrayIcon& shown, const TrayIconState& icon) {
  shown.setIcon(IconOf(icon.iconId));
  shown.setToolTip(ToQt(icon.tip));
}

bool TrayIcons::Add(const TrayIconState& icon) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  host_ = HostNow();
  auto* shown = new QSystemTrayIcon();
  Show(*shown, icon);
  const HWND owner = icon.owner;
  const UINT id = icon.id;
  QObject::connect(shown, &QSystemTrayIcon::activated, shown, [this, owner, id](QSystemTrayIcon::ActivationReason why) {
    UINT mouse = 0;
    switch (why) {
      case QSystemTrayIcon::Trigger: mouse = WM_LBUTTONDOWN; break;
      case QSystemTrayIcon::Context: mouse = WM_RBUTTONDOWN; break;
      case QSystemTrayIcon::DoubleClick: mouse = WM_LBUTTONDBLCLK; break;
      default: return;
    }
    // The model finds the icon in its table, so an owner that is gone is never touched.
    services_.Dispatch([&] { TrayIconClicked(owner, id, mouse); });
  });
  shown->show();
  icons_[{owner, id}] = shown;
  return true;
}

bool TrayIcons::Modify(const TrayIconState& icon) {
  QSystemTrayIcon* shown = Find(icon.owner, icon.id);
  if (shown == nullptr) return false;
  Show(*shown, icon);
  return true;
}

void TrayIcons::Delete(const TrayIconState& icon) {
  auto it = icons_.find({icon.owner, icon.id});
  if (it == icons_.end()) return;
  if (it->second) {
    it->second->hide();
    services_.Dispose(it->second);
  }
  icons_.erase(it);
}

QSystemTrayIcon* TrayIcons::Find(HWND owner, UINT id) const {
  auto it = icons_.find({owner, id});
  return it == icons_.end() ? nullptr : it->second.data();
}

}  // namespace owl::qt
