// httpOptlog: the Log page. It edits the access log with its format, the error, referer,
// user-agent, process, ISAPI and trace logs with their files, the rotation choice and the log
// viewer. Its Apply never stops the server: the switches are flipped in place, the paths are
// swapped under ListLock (the log writers read them under it), a changed rotation choice alone
// rotates the logs at once, and the proxy library is handed the new paths.
#pragma once

#include <array>
#include <string>

#include "options/option_page.h"
#include "platform/win32/win_types.h"

class TComboBox;
namespace shell {
struct Settings;
}  // namespace shell

namespace options_server {

using options::OptionPage;

enum LogIds {
  kLogPage = 1300,
  kLogOn = 12, kLogCommon = 13, kLogFormatCombo = 116, kLogNot4xx = 123,
  kLogErrors = 103, kLogErrorsPath = 114, kLogReferer = 102, kLogRefererPath = 118,
  kLogUa = 104, kLogUaPath = 105, kLogProcess = 101, kLogProcessPath = 106,
  kLogIsapi = 121, kLogIsapiPath = 122, kLogTrace = 117, kLogTracePath = 119,
  kLogHeaderOnly = 120, kLogViewerEdit = 115,
  kLogStd = 107, kLogCustom = 108, kLogFormatEdit = 109,
  kLogEveryTime = 110, kLogNever = 111, kLogMonthly = 112, kLogDaily = 113,
};

// The longest path or program the page takes.
inline constexpr int kLogPathMax = 255;

// The texts the page edits: the paths in the LogPath key's order (Common, Errors, Referer, Ua,
// Process, ISAPI, Trace) and the log viewer.
struct LogPathTexts {
  std::array<std::string, 7> paths;
  std::string viewer;
};
LogPathTexts CurrentLogPaths(const shell::Settings& settings);
// Replaces them in the running settings under ListLock held exclusive (the log writers read a path
// under it held shared, so they see the old text or the new one).
void ReplaceLogPaths(shell::Settings& settings, const LogPathTexts& texts);

class httpOptlog : public OptionPage {
 public:
  httpOptlog(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void ApplyChanges() override;
  // Hands the proxy library the error and cache logs first (when it is loaded), then writes the
  // page's keys.
  void WriteRegistry() override;

  // Rotates every log now as the choice's mode asks (nothing for "never"), then sets the log date
  // to today under LogDateLock.
  void RotateLogsNow(DWORD choice);
  // Hands the proxy library the log paths and the SOCKS users, when it is loaded and one of the
  // proxy's features is on.
  void SetProxyLogFiles();

  void EvChanged() { SetChanged(); }

  DECLARE_RESPONSE_TABLE(httpOptlog);

 private:
  // The proxy library's module as the server's start loaded it; null when it is not loaded.
  HMODULE ProxyLibrary() const;

  struct Entered;
  Entered Read() const;
  void StoreEntered(const Entered& entered);
  // The box of a missing export; true when every export named is there.
  bool FindExports(HMODULE library, std::initializer_list<const char*> names) const;

  TComboBox* format_;
};

}  // namespace options_server
