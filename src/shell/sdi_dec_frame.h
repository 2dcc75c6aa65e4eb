// SDIDecFrame: the main frame. It holds the whole settings record of the profile, decides at
// construction whether this process may change the store and loads the configuration into the
// record; it answers the administrator check of the option pages and rotates logs. The record
// is freed with the frame; a new application object makes a new frame, which reads the store
// again.
#pragma once

#include <functional>
#include <string>

#include "platform/owl/frame_window.h"
#include "shell/settings.h"

namespace shell {

class httpApp;

// Makes the frame's client when it is given none (the server window, whose title is empty). Until
// a factory is set the client is a plain window.
using ClientWindowFactory = std::function<TWindow*()>;
void SetClientWindowFactory(ClientWindowFactory factory);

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

 private:
  httpApp& app_;
  Settings settings_;
  std::string hostName_;
};

}  // namespace shell
