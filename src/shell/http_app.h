// httpApp: the application object of one pass of the process. It holds the process-wide flags
// that every subsystem reads (profile, operating system, language, service mode, restart), makes
// the main frame with its icon, menu and message bars, and owns the menu commands (About, the
// option sheets, CacheOnly, Open Log). ServerApp points at the one alive.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/owl/application.h"
#include "platform/owl/file_dialog.h"
#include "platform/owl/message_bar.h"
#include "platform/owl/property_sheet.h"
#include "platform/win32/win_types.h"

namespace shell {

class SDIDecFrame;
struct SheetPage;

// The application's name: the main frame's first caption and the caption of its questions.
inline constexpr char kApplicationName[] = "marlid";

// Command ids of the application's response table.
inline constexpr UINT kCmAbout = 2009;
inline constexpr UINT kCmOptionsGeneral = 3103;
inline constexpr UINT kCmOptionsProxyCache = 55531;
inline constexpr UINT kCmOptionsFileTypes = 55533;
inline constexpr UINT kCmCacheOnly = 24331;
inline constexpr UINT kCmOpenLog = 24332;

// Resource numbers of the main frame.
inline constexpr int kMainIcon = 1001;
inline constexpr int kEnglishMenu = 100;
inline constexpr int kJapaneseMenu = 101;
inline constexpr int kMessageBarPointSize = 10;

class httpApp : public TApplication {
 public:
  httpApp();
  ~httpApp() override;

  // The main frame once InitMainWindow has made it.
  SDIDecFrame* Frame() const;

  std::string ProfileName;  // at most 63 bytes, checked by the process entry
  std::string ProgramPath;  // absolute: the loader changes the current folder
  // Set before every run. Code that wants a fresh application object clears it and ends the
  // message loop with -1; code that wants the process to end sets it, clears ServiceMode and
  // ends the loop (any thread).
  std::atomic<BYTE> ExitAfterRun{0};
  BYTE Restarted = 0;  // set on the second and every later pass
  BYTE IsNT3 = 0;
  BYTE IsNT5 = 0;
  BYTE IsXP = 0;
  BYTE IsNT = 0;
  BYTE IsWin98 = 0;
  BYTE IsWinMe = 0;
  BYTE UseHelper = 0;       // CGI programs go through the helper; set by the frame's loader
  BYTE JapaneseSystem = 0;  // the user's or the system's language is Japanese
  std::atomic<BYTE> ServiceMode{0};
  BYTE TrayIconAdded = 0;
  HANDLE ConsoleOut = nullptr;  // no console is opened for CGI programs on this platform
  TMessageBar* MessageBar = nullptr;        // the status bar
  TMessageBar* LookupMessageBar = nullptr;  // the plain bar with the host-name lookup's progress
  TPropertyPage* GeneralPage = nullptr;
  TPropertyPage* AliasPage = nullptr;
  TPropertyPage* VHostPage = nullptr;
  TPropertySheet* OptionSheet = nullptr;
  TOpenSaveDialog::TData OpenLogData{OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT};

  void InitInstance() override;
  void InitMainWindow() override;

  // The menu commands.
  void CmAbout();
  void CmOptionsGeneral();
  void CmOptionsProxyCache();
  void CmOptionsFileTypes();
  void CmCacheOnly();
  void CmOpenLog();
  // Runs the log viewer on `file`, which replaces the Open Log data's file name; null: on the name
  // the data holds.
  void RunLogViewer(const char* file = nullptr);
  void EvLButtonDown(UINT modKeys, const TPoint& point);
  void EvTimer(UINT timerId);
  void EvHotKey(int idHotKey);

  DECLARE_RESPONSE_TABLE(httpApp);

 private:
  // Cancels and deletes the sheet of the last launch, and forgets its pages.
  void DeleteOptionSheet();
  // Builds the sheet of a launch (it becomes OptionSheet) and runs it.
  int RunOptionSheet(const std::string& title, const std::vector<SheetPage>& pages);
};

// The application object alive now (null between passes).
extern httpApp* ServerApp;

// Ends the process in order from any thread: the next loop step sets ExitAfterRun, clears
// ServiceMode and ends the message loop with 0.
void EndProcess();

// The account the log viewer runs as in service mode: the token of the CGI programs' account that
// the server window holds, or null (the program's own user). Set by the program at start.
void SetViewerAccountSource(std::function<HANDLE()> source);

// Runs on the UI thread as the first work of every pass's message loop (empty: nothing).
void SetPassHookForTest(std::function<void(httpApp&)> hook);

}  // namespace shell
