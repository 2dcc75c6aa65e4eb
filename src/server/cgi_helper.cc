// The CGI helper program started and stopped with the server.
#include "server/cgi_helper.h"

#include <optional>
#include <string>

#include "platform/win32/environment_block.h"
#include "platform/win32/files.h"
#include "platform/win32/helper_channel.h"
#include "platform/win32/os_info.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "server/http_window.h"
#include "server/runtime_internal.h"

namespace server {
namespace {

std::string ProgramFolder() {
  char path[4096];
  const DWORD length = GetModuleFileName(nullptr, path, sizeof path);
  std::string text(path, length < sizeof path ? length : 0);
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

// Waits up to kHelperReadyMs for the helper's mailslot to be read (or no longer read).
bool WaitForMailslot(const std::string& folder, bool read) {
  for (int waited = 0; waited < kHelperReadyMs; waited += 10) {
    if (win32::IsMailslotRead(folder, "helper") == read) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

void StartCgiHelper(httpWindow& window) {
  const shell::Settings& s = window.settings();
  if (!s.UseHelper) return;
  const std::optional<std::string> folder = win32::HelperFolder(s.ProfileName);
  if (!folder) {
    window.WriteErrorLog("Warning: no folder for the CGI helper program\r\n");
    return;
  }
  win32::EnvironmentBlock environment = win32::EnvironmentBlock::FromProcess();
  environment.Set("VONDREL_HELPER_DIR", *folder);
  const std::string block = environment.ToWin32Block();
  const std::string program = ProgramFolder() + "/tevrin";
  const char* argv[] = {program.c_str(), nullptr};
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcess(nullptr, argv, nullptr, nullptr, FALSE, 0, block.c_str(), nullptr, &startup,
                     &info)) {
    window.WriteErrorLog("Warning: the CGI helper program could not be started\r\n");
    return;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // Ready once its mailslot is read: a socket file left by a helper that was killed is not.
  if (!WaitForMailslot(*folder, true))
    window.WriteErrorLog("Warning: the CGI helper program is not ready\r\n");
}

void StopCgiHelper(httpWindow& window) {
  const shell::Settings& s = window.settings();
  if (!s.UseHelper) return;
  StopStatus(window, "Stop Helper -- hHelperSlot");
  const std::optional<std::string> folder = win32::HelperFolder(s.ProfileName);
  // The helper is gone once nobody reads its mailslot, so that the next start's helper does not
  // find the name still taken.
  if (folder && win32::WriteMailslot(*folder, "helper", "STOP")) WaitForMailslot(*folder, false);
}

}  // namespace server
