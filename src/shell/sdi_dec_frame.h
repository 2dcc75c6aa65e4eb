// SDIDecFrame: the main frame. It holds the profile's whole settings record (loaded at
// construction, freed with the frame), answers the administrator check of the option pages,
// rotates logs, shows the status text that every server thread reports (caption, tray tip, load
// icon) and hides itself instead of minimising when the tray icon is configured.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/owl/frame_window.h"
#include "platform/owl/tray_icon.h"
#include "platform/win32/brief_lock.h"
#include "shell/settings.h"

namespace shell {

class httpApp;

// Makes the frame's client when it is given none (the server window, whose title is empty). Until
// a factory is set the client is a plain window.
using ClientWindowFactory = std::function<TWindow*()>;
void SetClientWindowFactory(ClientWindowFactory factory);

// The server window's tray icon and the icons of the status text: 1001 idle, 1010 the flash of a
// connection's activity, 1011 to 1014 the load levels.
inline constexpr UINT kTrayIconId = 1001;
inline constexpr UINT kTrayCallbackMessage = WM_USER + 7;
inline constexpr char kTrayTip[] = "Vondrel";
inline constexpr std::size_t kTrayTipLength = 127;
inline constexpr int kActivityIcon = 1010;

// The icon of a status text's slot: -1 (idle) and -2 (server-wide work) 1001; the connection
// slots 0-1 1011, 2-4 1012, 5-18 1013, above 18 1014. It tells where the last text came from, not
// how many connections are open.
int StatusIcon(int slot);

// The shell record of the tray icon owned by `serverWindow` (id 1001), with `flags` set.
NOTIFYICONDATA TrayIconData(HWND serverWindow, UINT flags);

class SDIDecFrame : public TDecoratedFrame {
 public:
  // Needs ServerApp (profile, language, operating system). The module argument of the class
  // library has no meaning here and is left out.
  SDIDecFrame(TWindow* parent, const char* title, TWindow* client = nullptr,
              bool trackMenuSelection = false);
  ~SDIDecFrame() override;

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  // The host name the loader chose (the computer's name or "localhost"), for the server window.
  const std::string& HostName() const { return hostName_; }

  // Reads the profile's whole key tree into the record (with KeyAccess already decided).
  void LoadSettings();

  // The process may write the store (HKLM\SOFTWARE opens for writing, or the login name is
  // "administrator" when the probe fails otherwise).
  static bool IsAdministrator();
  // True when the user may change settings; otherwise shows "You should be Administrator to
  // change options." (in Japanese with English Off) owned by the frame and gives false.
  bool CheckAdministrator();

  // Moves one log when its period ("every", "mon", "day") asks for it now.
  bool RotateLog(const std::string& path, const char* mode);

  // Shows a status text. slot: -1 idle, -2 server-wide work, else the connection's slot. The
  // caption always becomes the text; with NotifyIconIndicator on, the tray icon takes the text as
  // its tip (cut to 127 bytes, never inside a double-byte character) and the slot's icon, after
  // a flash of the activity icon for a connection's slot. Any thread, without waiting for the UI:
  // a call from another thread is shown on the UI thread, whole, unless a later call came before
  // the UI thread got to it (a burst while the UI thread is busy shows its last call only), so
  // the last call wins. After such a showing, the calls of the next kStatusPaceMs wait for the
  // pace timer's tick, which shows the last of them: a busy server reports texts for every
  // request of every connection, far more often than a screen shows them, and each showing
  // wakes the UI thread.
  void SetStatus(const char* text, int slot);
  void SetStatus(const std::string& text, int slot) { SetStatus(text.c_str(), slot); }
  // The tray shows something else now (its icon was added again): the next status is shown even
  // when it is the one last shown.
  void ForgetShownStatus();

  // With NotifyIcon on, the minimising commands hide the frame: the tray icon brings it back.
  bool ShowWindow(int cmdShow) override;
  void EvSysCommand(UINT cmdType, const TPoint& point);
  // Timer kStatusPaceTimer is the status pace's tick (the ids below it are the frame's own).
  void EvTimer(UINT timerId);

  static constexpr UINT kStatusPaceTimer = 2;
  static constexpr UINT kStatusPaceMs = 20;

  DECLARE_RESPONSE_TABLE(SDIDecFrame);

 private:
  void ShowStatus(const std::string& text, int slot, bool indicator);
  // UI thread: shows the text of another thread that waits, if one does, and keeps the pace.
  void ShowWaitingStatus();
  void PostStatusPickup();
  // A tray icon that should be there is not (no tray host took it): hiding would leave nothing
  // to bring the frame back.
  bool TrayIconMissing() const;

  // The latest status of another thread, not shown yet.
  struct PendingStatus {
    std::string text;
    int slot = -1;
    bool indicator = false;
    bool waiting = false;  // set by a call, cleared by its showing or by a later UI call
  };

  httpApp& app_;
  Settings settings_;
  std::string hostName_;
  // Taken by every connection thread after each request: a BriefLock.
  win32::BriefLock statusLock_;
  PendingStatus pendingStatus_;  // guarded by statusLock_
  // The UI thread takes the waiting text without a new post: a pickup is posted, or the pace
  // timer runs (statusLock_).
  bool statusPickupDue_ = false;
  PendingStatus shownStatus_;    // the status shown or about to be (statusLock_; `waiting` unused)
};

}  // namespace shell
