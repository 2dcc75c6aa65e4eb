// The Log page: setup, Apply with its three questions, "rotate now", the proxy library's log
// paths and the registry writer.
#include "options/server/log_page.h"

#include <array>
#include <mutex>
#include <vector>

#include "libs/torlan/torlan_api.h"
#include "options/registry_writers.h"
#include "platform/owl/combo_box.h"
#include "platform/win32/time_zone.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/dynamic_library.h"
#include "server/http_window.h"
#include "server/server_locks.h"
#include "shell/http_app.h"
#include "shell/local_text.h"
#include "shell/log_rotation.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_server {

using options::OpenPageKey;
using options::SetOnOff;
namespace {

// ApplyChanges puts at most one of these three questions per Apply. This one wins whenever a path
// or the viewer differs, even if switches or the format changed as well.
const shell::LocalText kPathsChanged("Log File Path(s) will be changed with LogViewer ...",
                                     "ﾛｸﾞﾌｧｲﾙ名, ﾛｸﾞﾌｧｲﾙﾋﾞｭｰｱを変更します ...");
// Asked when the paths and the viewer are as stored but a check box or the log format differs.
const shell::LocalText kSwitchesChanged("Changing option(s) ...", "ｵﾌﾟｼｮﾝを変更します ...");
// Asked only when the rotation choice is the sole difference. That is also the only case in which
// Apply rotates the logs at once.
const shell::LocalText kClearChanged("Log Clear Option will be changed ...", "ﾛｸﾞ更新ｵﾌﾟｼｮﾝを変更します ...");
const shell::LocalText kCommonFormat("CommonLogFormat", "標準");
const shell::LocalText kCustomFormat("Custom1(v1.11/earlier)", "ｶｽﾀﾑ1(v1.11以前)");
// "Can't find <export> in TORLAN.DLL" in Japanese: the text before and after the export's name.
const shell::LocalText kMissingBefore("Can't find ", "TORLAN.DLL に");
// The export's name goes between the two texts, so each language keeps its own word order: English
// names the library after the export, Japanese before it.
const shell::LocalText kMissingAfter(" in TORLAN.DLL", "がありません");

// The check boxes and the switches they show, in the order of the Log key's values.
struct BoxSwitch {
  int box;
  // A pointer to member, so that one loop can show, compare or store every switch through
  // whichever Settings object it is given.
  shell::Switch shell::Settings::*field;
};
// The index in this table is also the index in Entered::boxes. Read, ApplyChanges and StoreEntered
// all pair the two by position, so a new row needs no further code there, but WriteRegistry names
// its values separately and must be extended by hand.
constexpr std::array<BoxSwitch, 9> kBoxes = {{
    {kLogOn, &shell::Settings::Log},
    {kLogNot4xx, &shell::Settings::NotLog4xx},
    {kLogErrors, &shell::Settings::ErrorLog},
    {kLogReferer, &shell::Settings::LogReferer},
    {kLogUa, &shell::Settings::LogUa},
    {kLogProcess, &shell::Settings::LogProcess},
    {kLogIsapi, &shell::Settings::LogISAPI},
    {kLogTrace, &shell::Settings::LogTrace},
    {kLogHeaderOnly, &shell::Settings::TraceHeaderOnly},
}};

// The path edits and the paths they show, in the order of the LogPath key's values.
struct EditPath {
  int edit;
  // The value's name under the LogPath registry key. Renaming it would leave a path stored earlier
  // under the old name.
  const char* value;
  std::string shell::Settings::*field;
};
// The index here is also the index in LogPathTexts::paths: paths[0] is LogPathCommon and paths[6]
// is LogPathTrace. CurrentLogPaths, ReplaceLogPaths and Read rely on that match.
constexpr std::array<EditPath, 7> kPaths = {{
    {kLogCommon, "Common", &shell::Settings::LogPathCommon},
    {kLogErrorsPath, "Errors", &shell::Settings::LogPathErrors},
    {kLogRefererPath, "Referer", &shell::Settings::LogPathReferer},
    {kLogUaPath, "Ua", &shell::Settings::LogPathUa},
    {kLogProcessPath, "Process", &shell::Settings::LogPathProcess},
    {kLogIsapiPath, "ISAPI", &shell::Settings::LogPathISAPI},
    {kLogTracePath, "Trace", &shell::Settings::LogPathTrace},
}};

// The control ids double as the stored LogClear values, in memory and in the registry. Renumbering
// one of these buttons would change the meaning of settings already saved.
constexpr std::array<int, 4> kClearButtons = {kLogEveryTime, kLogNever, kLogMonthly, kLogDaily};

// A path when its switch is on, else none.
const char* PathIf(BYTE on, const std::string& path) { return on ? path.c_str() : nullptr; }

}  // namespace

// Copies all the texts under one shared lock, so the caller gets a consistent set and can compare
// it at leisure without holding ListLock.
LogPathTexts CurrentLogPaths(const shell::Settings& s) {
  LogPathTexts texts;
  std::shared_lock lock(s.ListLock);
  for (std::size_t i = 0; i < kPaths.size(); ++i) texts.paths[i] = s.*kPaths[i].field;
  texts.viewer = s.LogViewer;
  return texts;
}

// The strings are copied before the lock is taken and only swapped under it, so writers hold
// ListLock briefly. The old texts end up in the copy, which is destroyed after the lock because it
// was declared first.
void ReplaceLogPaths(shell::Settings& s, const LogPathTexts& texts) {
  LogPathTexts copy = texts;
  std::unique_lock lock(s.ListLock);
  for (std::size_t i = 0; i < kPaths.size(); ++i) (s.*kPaths[i].field).swap(copy.paths[i]);
  s.LogViewer.swap(copy.viewer);
}

// A snapshot of the controls, kept apart from the settings so that refusing the question in
// ApplyChanges leaves the settings as they were.
struct httpOptlog::Entered {
  std::array<BYTE, kBoxes.size()> boxes{};
  LogPathTexts texts;
  DWORD format = 0;
  // Stays in force when Read finds none of the four rotation buttons checked.
  DWORD clear = kLogNever;
};

// All the controls share one handler, which is not told what changed. ApplyChanges works that out
// by comparing the controls with the settings.
DEFINE_RESPONSE_TABLE1(httpOptlog, OptionPage)
  EV_BN_CLICKED(kLogOn, EvChanged),
  EV_BN_CLICKED(kLogNot4xx, EvChanged),
  EV_BN_CLICKED(kLogErrors, EvChanged),
  EV_BN_CLICKED(kLogReferer, EvChanged),
  EV_BN_CLICKED(kLogUa, EvChanged),
  EV_BN_CLICKED(kLogProcess, EvChanged),
  EV_BN_CLICKED(kLogIsapi, EvChanged),
  EV_BN_CLICKED(kLogTrace, EvChanged),
  EV_BN_CLICKED(kLogHeaderOnly, EvChanged),
  EV_BN_CLICKED(kLogEveryTime, EvChanged),
  EV_BN_CLICKED(kLogNever, EvChanged),
  EV_BN_CLICKED(kLogMonthly, EvChanged),
  EV_BN_CLICKED(kLogDaily, EvChanged),
  EV_BN_CLICKED(kLogStd, EvChanged),
  EV_BN_CLICKED(kLogCustom, EvChanged),
  EV_BN_CLICKED(kLogFormatEdit, EvChanged),
  EV_EN_CHANGE(kLogCommon, EvChanged),
  EV_EN_CHANGE(kLogProcessPath, EvChanged),
  EV_EN_CHANGE(kLogUaPath, EvChanged),
  EV_EN_CHANGE(kLogErrorsPath, EvChanged),
  EV_EN_CHANGE(kLogViewerEdit, EvChanged),
  EV_EN_CHANGE(kLogRefererPath, EvChanged),
  EV_EN_CHANGE(kLogTracePath, EvChanged),
  EV_EN_CHANGE(kLogIsapiPath, EvChanged),
  EV_CBN_EDITCHANGE(kLogFormatCombo, EvChanged),
END_RESPONSE_TABLE;

httpOptlog::httpOptlog(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), format_(new TComboBox(this, kLogFormatCombo)) {}

void httpOptlog::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  for (const BoxSwitch& b : kBoxes) CheckDlgButton(b.box, (s.*b.field) ? BST_CHECKED : BST_UNCHECKED);
  {
    // The lock covers just the strings, which ReplaceLogPaths may swap; it is released before the
    // remaining controls are filled.
    std::shared_lock lock(s.ListLock);
    for (const EditPath& p : kPaths) SetDlgItemText(p.edit, (s.*p.field).c_str());
    SetDlgItemText(kLogViewerEdit, s.LogViewer.c_str());
  }
  for (int button : kClearButtons) {
    // A stored value that is none of the four ids leaves every button unchecked, and Read then
    // reports kLogNever.
    CheckDlgButton(button, static_cast<DWORD>(button) == s.LogClear ? BST_CHECKED : BST_UNCHECKED);
  }
  const bool japanese = !English();
  format_->AddString(kCommonFormat.In(japanese));
  format_->AddString(kCustomFormat.In(japanese));
  // The list position is the stored format: 0 for the first text, 1 for the second. Any stored
  // value other than 1 shows the first.
  format_->SetSelIndex(s.LogFormat == 1 ? 1 : 0);
}

httpOptlog::Entered httpOptlog::Read() const {
  Entered e;
  for (std::size_t i = 0; i < kBoxes.size(); ++i) e.boxes[i] = IsDlgButtonChecked(kBoxes[i].box) == BST_CHECKED ? 1 : 0;
  auto text = [this](int id) {
    // One byte more than kLogPathMax, for the terminator; a longer entry is cut off there. The
    // zero fill yields an empty text if nothing is read.
    char buffer[kLogPathMax + 1] = {};
    GetDlgItemText(id, buffer, sizeof buffer);
    return std::string(buffer);
  };
  for (std::size_t i = 0; i < kPaths.size(); ++i) e.texts.paths[i] = text(kPaths[i].edit);
  e.texts.viewer = text(kLogViewerEdit);
  // No selection also counts as format 0.
  e.format = format_->GetSelIndex() == 1 ? 1 : 0;
  for (int button : kClearButtons) {
    if (IsDlgButtonChecked(button) == BST_CHECKED) {
      e.clear = static_cast<DWORD>(button);
      break;
    }
  }
  return e;
}

// Changes only the settings in memory. It must run before WriteRegistry, RotateLogsNow and
// SetProxyLogFiles, which read the settings and not the controls.
void httpOptlog::StoreEntered(const Entered& e) {
  shell::Settings& s = settings();
  for (std::size_t i = 0; i < kBoxes.size(); ++i) (s.*kBoxes[i].field) = e.boxes[i];
  s.LogFormat = e.format;
  s.LogClear = e.clear;
  ReplaceLogPaths(s, e.texts);
}

// Compares the controls with the settings, asks, then stores, writes and informs the proxy
// library. Without administrator rights, with no difference, or when the question is refused,
// nothing is stored.
void httpOptlog::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  const shell::Settings& s = settings();
  const Entered e = Read();
  const LogPathTexts current = CurrentLogPaths(s);
  const bool paths = e.texts.paths != current.paths || e.texts.viewer != current.viewer;
  // With format 0 stored and the second entry selected, Read gives 1 and this starts out true
  // before any check box is compared.
  bool switches = e.format != s.LogFormat;
  for (std::size_t i = 0; i < kBoxes.size(); ++i) switches = switches || e.boxes[i] != s.*kBoxes[i].field;
  const bool japanese = !English();
  if (paths || switches) {
    if (!Ask((paths ? kPathsChanged : kSwitchesChanged).In(japanese))) return;
    // The new rotation choice is stored and takes effect at the next check.
    StoreEntered(e);
    WriteRegistry();
    SetProxyLogFiles();
  } else if (e.clear != s.LogClear) {
    if (!Ask(kClearChanged.In(japanese))) return;
    StoreEntered(e);
    WriteRegistry();
    // Runs after the store and the registry write, and before the proxy library is given its paths
    // again.
    RotateLogsNow(e.clear);
    SetProxyLogFiles();
  }
}

void httpOptlog::RotateLogsNow(DWORD choice) {
  // kLogMonthly becomes "mon", for example. kLogNever has no mode, so the function returns without
  // rotating and leaves LogDate alone.
  const char* mode = choice == kLogEveryTime ? "every" : choice == kLogMonthly ? "mon" : choice == kLogDaily ? "day" : nullptr;
  if (mode == nullptr) return;
  shell::Settings& s = settings();
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The paths change only on this thread, so they are read here without the lock.
  shell::RotateLogs(s, mode, now, shell::RotateLog);
  // Taken only after the rotation, so other users of LogDate do not wait for it. Year, month and
  // day change together under the lock; the other fields of LogDate are left as they are.
  win32::CriticalSectionLock lock(&server::LogDateLock);
  s.LogDate.wYear = now.wYear;
  s.LogDate.wMonth = now.wMonth;
  s.LogDate.wDay = now.wDay;
}

HMODULE httpOptlog::ProxyLibrary() const { return Window().hProxyDll; }

// Stops at the first missing name, so the user sees one message per call however many are absent.
// Both callers make sure the library handle is not null first.
bool httpOptlog::FindExports(HMODULE library, std::initializer_list<const char*> names) const {
  for (const char* name : names) {
    if (GetProcAddress(library, name) != nullptr) continue;
    const bool japanese = !English();
    // For setSocksAuth the English text reads "Can't find setSocksAuth in TORLAN.DLL".
    const std::string text = std::string(kMissingBefore.In(japanese)) + name + kMissingAfter.In(japanese);
    ::MessageBox(nullptr, text.c_str(), App().GetName().c_str(), MB_OK | MB_ICONSTOP);
    return false;
  }
  return true;
}

void httpOptlog::SetProxyLogFiles() {
  const HMODULE library = ProxyLibrary();
  const shell::Settings& s = settings();
  if (library == nullptr) return;
  // The library is left alone unless at least one proxy, pass-through, cache or SOCKS switch is
  // on.
  if (!(s.ProxyServer || s.PassHttp || s.PassFtp || s.PassSmtp || s.PassPop3 || s.PassTelnet || s.Cache ||
        s.SocksServer)) {
    return;
  }
  // All five names are checked before the first call, so a library lacking one is not left half
  // configured and the pointers fetched below are not null.
  if (!FindExports(library, {"setErrorLogFile", "setCacheLogFile", "setSocksLogFile", "freeSocksAuth", "setSocksAuth"}))
    return;
  using win32::GetProcAddressAs;
  const auto setError = GetProcAddressAs<torlan::SetErrorLogFileFn>(library, "setErrorLogFile");
  const auto setCache = GetProcAddressAs<torlan::SetCacheLogFileFn>(library, "setCacheLogFile");
  const auto setSocks = GetProcAddressAs<torlan::SetSocksLogFileFn>(library, "setSocksLogFile");
  const auto freeAuth = GetProcAddressAs<torlan::FreeSocksAuthFn>(library, "freeSocksAuth");
  const auto setAuth = GetProcAddressAs<torlan::SetSocksAuthFn>(library, "setSocksAuth");
  // Held to the end of the function, because the calls below receive pointers into the settings'
  // own strings, which a swap in ReplaceLogPaths could otherwise invalidate.
  std::shared_lock lock(s.ListLock);
  const char* errorLog = PathIf(s.ErrorLog, s.LogPathErrors);
  // A null path stands for a log whose switch is off.
  setError(errorLog, PathIf(s.GatewayLog, s.LogPathGateway), PathIf(s.LogTrace, s.LogPathTrace));
  setCache(errorLog, PathIf(s.CacheLog, s.CacheLogFile));
  setSocks(errorLog, PathIf(s.SocksLog, s.LogPathSocks));
  const int flags = (s.SocksV4 ? torlan::kSocksV4 : 0) | (s.SocksV5 ? torlan::kSocksV5 : 0) |
                    (s.LogTrace ? torlan::kSocksTrace : 0);
  const std::size_t count = s.SocksCount;
  auto texts = [count](const std::vector<std::string>& rows) {
    // SocksCount decides the length, and rows a list lacks become empty texts: with a count of 3
    // and two hosts, the third host is "". The three arrays thus always have the length passed to
    // setAuth.
    std::vector<const char*> out(count, "");
    for (std::size_t i = 0; i < count && i < rows.size(); ++i) out[i] = rows[i].c_str();
    return out;
  };
  const std::vector<const char*> users = texts(s.SocksUsers), hashes = texts(s.SocksPasswords),
                                 hosts = texts(s.SocksHosts);
  // The library swaps its table under its own lock: a SOCKS thread sees the old users, none, or
  // the new ones, each whole.
  freeAuth();
  setAuth(static_cast<int>(count), flags, users.data(), hashes.data(), hosts.data());
}

// Passes the error and cache log paths to the proxy library if it is loaded, then saves the page's
// settings. Unlike SetProxyLogFiles it does not look at the proxy switches and leaves the SOCKS
// log and users alone.
void httpOptlog::WriteRegistry() {
  const shell::Settings& s = settings();
  if (const HMODULE library = ProxyLibrary()) {
    if (FindExports(library, {"setErrorLogFile", "setCacheLogFile"})) {
      const auto setError = win32::GetProcAddressAs<torlan::SetErrorLogFileFn>(library, "setErrorLogFile");
      const auto setCache = win32::GetProcAddressAs<torlan::SetCacheLogFileFn>(library, "setCacheLogFile");
      // Ends with this block, so the thread no longer holds ListLock when it takes it again for
      // the registry part.
      std::shared_lock lock(s.ListLock);
      const char* errorLog = PathIf(s.ErrorLog, s.LogPathErrors);
      setError(errorLog, PathIf(s.GatewayLog, s.LogPathGateway), PathIf(s.LogTrace, s.LogPathTrace));
      setCache(errorLog, PathIf(s.CacheLog, s.CacheLogFile));
    }
  }
  const REGSAM access = s.KeyAccess;
  std::shared_lock lock(s.ListLock);
  shell::RegKey key;
  // Each key is opened on its own; if one fails, its values are skipped without a message and the
  // others are still written.
  if (OpenPageKey(key, access, s.ProfileName, "LogPath") == ERROR_SUCCESS) {
    key.SetDword("LogFormat", s.LogFormat);
    for (const EditPath& p : kPaths) key.SetText(p.value, s.*p.field);
  }
  if (OpenPageKey(key, access, s.ProfileName, "LogViewer") == ERROR_SUCCESS) key.SetText("", s.LogViewer);
  if (OpenPageKey(key, access, s.ProfileName, "Log") == ERROR_SUCCESS) SetOnOff(key, "", s.Log);
  // The error-log switch is saved twice, here under its own key and below as "Error" under the Log
  // key. A change to one must be made to the other.
  if (OpenPageKey(key, access, s.ProfileName, "ErrorLog") == ERROR_SUCCESS) SetOnOff(key, "", s.ErrorLog);
  if (OpenPageKey(key, access, s.ProfileName, "Log") == ERROR_SUCCESS) {
    const struct {
      const char* name;
      const shell::Switch& on;
    } values[] = {{"NotLog4xx", s.NotLog4xx}, {"Error", s.ErrorLog}, {"Referer", s.LogReferer},
                  {"Ua", s.LogUa},            {"Process", s.LogProcess}, {"ISAPI", s.LogISAPI},
                  {"Trace", s.LogTrace},      {"TraceHeaderOnly", s.TraceHeaderOnly}};
    for (const auto& v : values) SetOnOff(key, v.name, v.on);
    // Saves the id of the chosen rotation button, the same number SetupWindow compares with the
    // buttons.
    key.SetDword("LogClear", s.LogClear);
  }
}

}  // namespace options_server
