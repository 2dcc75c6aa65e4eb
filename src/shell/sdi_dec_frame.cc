// The main frame's construction, loading, administrator check and log rotation.
#include "shell/sdi_dec_frame.h"

#include "platform/owl/exceptions.h"
#include "platform/win32/os_info.h"
#include "platform/win32/time_zone.h"
#include "shell/http_app.h"
#include "shell/loader_environment.h"
#include "shell/log_rotation.h"
#include "shell/settings_loader.h"
#include "shell/value_reader.h"

namespace shell {
namespace {

ClientWindowFactory& ClientFactory() {
  static ClientWindowFactory factory;
  return factory;
}

TWindow* MakeClientWindow() {
  if (ClientFactory()) return ClientFactory()();
  return new TWindow(nullptr, "");
}

httpApp& RunningApp() {
  if (ServerApp == nullptr) throw TXOwl("the main frame needs the application object");
  return *ServerApp;
}

}  // namespace

void SetClientWindowFactory(ClientWindowFactory factory) { ClientFactory() = std::move(factory); }

SDIDecFrame::SDIDecFrame(TWindow* parent, const char* title, TWindow* client,
                         bool trackMenuSelection)
    : TDecoratedFrame(parent, title, client != nullptr ? client : MakeClientWindow(),
                      trackMenuSelection),
      app_(RunningApp()) {
  settings_.KeyAccess = IsAdministrator() ? kAdministratorAccess : kReadOnlyAccess;
  settings_.CacheJournalBusy = 0;
  LoadSettings();
}

// The record's lists, texts and records free themselves; the client and the message bars are
// child windows, which the frame deletes.
SDIDecFrame::~SDIDecFrame() { FreeConnectPorts(settings_); }

void SDIDecFrame::LoadSettings() {
  LoaderEnvironment env =
      SystemLoaderEnvironment(app_.ProfileName, app_.JapaneseSystem != 0, app_.IsNT3 != 0);
  hostName_ = shell::LoadSettings(settings_, env).HostName;
  app_.UseHelper = settings_.UseHelper.load();
}

bool SDIDecFrame::IsAdministrator() {
  char login[256];
  DWORD size = sizeof login;
  return shell::IsAdministrator(GetUserName(login, &size) ? login : nullptr);
}

bool SDIDecFrame::CheckAdministrator() {
  if (IsAdministrator()) return true;
  MessageBox(AdministratorMessage(settings_.English != 0).c_str(), kAdministratorCaption, MB_OK);
  return false;
}

bool SDIDecFrame::RotateLog(const std::string& path, const char* mode) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return shell::RotateLog(path, mode, now);
}

}  // namespace shell
