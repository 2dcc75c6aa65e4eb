// The Appearance/Index page: setup from the settings, the radio groups' mirror bytes, the Apply
// with its one question of eight, and the registry writer.
#include "options/server/appearance_page.h"

#include <cstdio>

#include "options/registry_writers.h"
#include "server/http_window.h"
#include "shell/http_app.h"
#include "shell/local_text.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_server {

using options::OpenPageKey;
using options::SetOnOff;
namespace {

const shell::LocalText kSetIcon("Set to %s Icon/Window, and restart server", "アイコン/ウィンドウを%sにして、サーバを再起動します");
const shell::LocalText kShow("show", "表示");
const shell::LocalText kHide("hide", "非表示");
// Format fills the %s by position, so both languages must take the place first and the indicator
// wording second.
const shell::LocalText kSetWorking("Set working on %s %s, and restart server", "%s で%s動作させ、サーバを再起動します");
const shell::LocalText kTray("Tray", "トレイ");
const shell::LocalText kWindow("Window", "ウィンドウ");
const shell::LocalText kTaskBar("TaskBar", "タスクバー");
const shell::LocalText kWithIndicator("with Indicator", "インジケータ付きで");
const shell::LocalText kWithoutIndicator("without Indicator", "インジケータなしで");
const shell::LocalText kLanguageChanged("Language changed to %s, and restart server", "言語を%sに変更して、サーバを再起動します");
const shell::LocalText kEnglishName("English", "英語");
const shell::LocalText kJapaneseName("Japanese", "日本語");
const shell::LocalText kHotKeyChanged("HotKey changed, and restart server", "ホットキーを変更して、サーバを再起動します");
const shell::LocalText kIndexChanged("Index List Options changed", "インデックス一覧のオプションを変更しました");
const shell::LocalText kStartupChanged("Startup Options changed", "起動時のオプションを変更しました");
const shell::LocalText kMessagesChanged("Messages Options changed", "メッセージのオプションを変更しました");
const shell::LocalText kCgiChanged("CGI/SSI Parameters Option changed", "CGI/SSI パラメータのオプションを変更しました");

constexpr int kPathBuffer = 256;     // the marker file name and the four message files
constexpr int kIndexTextBuffer = 8192;  // the title and the parent line

// Reads at most buffer - 1 characters, as the control also writes a terminating zero: a 256 buffer
// keeps 255. The string is then cut to the returned length, so an empty field gives an empty
// string.
std::string Text(const TWindow& page, int id, int buffer) {
  std::string text(static_cast<std::size_t>(buffer), '\0');
  text.resize(static_cast<std::size_t>(page.GetDlgItemText(id, text.data(), buffer)));
  return text;
}

// Output beyond 511 bytes is cut off. Patterns with a single %s ignore the second argument, which
// is why it may default to an empty string.
std::string Format(const char* pattern, const char* a, const char* b = "") {
  char text[512];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

// Plain boxes and edits only mark the page as changed. The radio buttons have handlers of their
// own that also keep the mirror bytes. The icon and host name boxes share a handler; they are the
// two settings whose change makes ApplyChanges end the run.
DEFINE_RESPONSE_TABLE1(httpOptAppear, options::OptionPage)
  EV_BN_CLICKED(kSetLastModifiedBox, CmChanged),
  EV_BN_CLICKED(kSetNoCacheBox, CmChanged),
  EV_BN_CLICKED(kShowConfigBox, CmChanged),
  EV_BN_CLICKED(kBrowsableBox, CmChanged),
  EV_BN_CLICKED(kReverseBox, CmChanged),
  EV_BN_CLICKED(kIndexBox, CmChanged),
  EV_BN_CLICKED(kSortBox, CmChanged),
  EV_BN_CLICKED(kIndicatorBox, CmChanged),
  EV_BN_CLICKED(kError401Box, CmChanged),
  EV_BN_CLICKED(kError403Box, CmChanged),
  EV_BN_CLICKED(kError404Box, CmChanged),
  EV_BN_CLICKED(kError500Box, CmChanged),
  EV_BN_CLICKED(kShowServerBox, CmChanged),
  EV_BN_CLICKED(kAclOnlyBox, CmChanged),
  EV_EN_CHANGE(kError401File, CmChanged),
  EV_EN_CHANGE(kError403File, CmChanged),
  EV_EN_CHANGE(kError404File, CmChanged),
  EV_EN_CHANGE(kError500File, CmChanged),
  EV_EN_CHANGE(kIndexParentEdit, CmChanged),
  EV_EN_CHANGE(kIndexTitleEdit, CmChanged),
  EV_EN_CHANGE(kBrowsableFileEdit, CmChanged),
  EV_BN_CLICKED(kShowIconBox, CmShowOrHostname),
  EV_BN_CLICKED(kGetHostnameBox, CmShowOrHostname),
  EV_BN_CLICKED(kEnglishRadio, CmEnglish),
  EV_BN_CLICKED(kJapaneseRadio, CmJapanese),
  EV_BN_CLICKED(kTrayRadio, CmTray),
  EV_BN_CLICKED(kTaskBarRadio, CmTaskBar),
  EV_BN_CLICKED(kWindowRadio, CmWindow),
  EV_BN_CLICKED(kSortNameRadio, CmSortName),
  EV_BN_CLICKED(kSortTimeRadio, CmSortTime),
END_RESPONSE_TABLE;

httpOptAppear::httpOptAppear(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), hotKey_(new THotKey(this, kHotKeyControl)) {}

void httpOptAppear::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  auto box = [this](int id, BYTE on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
  box(kShowIconBox, s.NotifyIconShow);
  box(kIndicatorBox, s.NotifyIconIndicator);
  box(kIndexBox, s.Index);
  box(kAclOnlyBox, s.ACLOnly);
  box(kBrowsableBox, s.Browsable);
  SetDlgItemText(kBrowsableFileEdit, s.BrowsableFilename.c_str());
  box(kSortBox, s.Sort);
  box(kReverseBox, s.Reverse);
  // Only the texts of the current language are shown; those of the other language stay untouched
  // in the settings.
  const bool english = s.English != 0;
  SetDlgItemText(kIndexTitleEdit, (english ? s.IndexTitle_E : s.IndexTitle_J).c_str());
  SetDlgItemText(kIndexParentEdit, (english ? s.IndexParent_E : s.IndexParent_J).c_str());
  box(kShowServerBox, s.ShowServer);
  box(kError401Box, s.Messages401);
  SetDlgItemText(kError401File, s.Messages401File.c_str());
  box(kError403Box, s.Messages403);
  SetDlgItemText(kError403File, s.Messages403File.c_str());
  box(kError404Box, s.Messages404);
  SetDlgItemText(kError404File, s.Messages404File.c_str());
  box(kError500Box, s.Messages500);
  SetDlgItemText(kError500File, s.Messages500File.c_str());
  box(kGetHostnameBox, s.GetHostname);
  box(kShowConfigBox, s.ShowConfig);
  box(kSetNoCacheBox, s.SetNoCache);
  box(kSetLastModifiedBox, s.SetLastModified);
  // The mirror bytes must be loaded before the Check calls below, which set the radio buttons from
  // them.
  tray_ = s.NotifyIcon;
  window_ = s.NotifyIconWindow;
  english_ = s.English;
  sortName_ = s.SortName;
  sortTime_ = s.SortTime;
  CheckTray();
  CheckLanguage();
  CheckSort();
  hotKey_->SetHotKey(static_cast<WORD>(s.HotKey));
}

// --- The radio groups

void httpOptAppear::CheckLanguage() { CheckRadioButton(kEnglishRadio, kJapaneseRadio, english_ ? kEnglishRadio : kJapaneseRadio); }

// Tray wins over window, and with both bytes 0 the task bar button is checked. CheckRadioButton
// clears the other buttons in the id range, so the three ids must lie together between the two
// ends.
void httpOptAppear::CheckTray() {
  CheckRadioButton(kTrayRadio, kWindowRadio, tray_ ? kTrayRadio : window_ ? kWindowRadio : kTaskBarRadio);
}

// Name wins when both bytes are set, and time is shown when neither is.
void httpOptAppear::CheckSort() {
  CheckRadioButton(kSortNameRadio, kSortTimeRadio, sortName_ ? kSortNameRadio : kSortTimeRadio);
}

// The clicked group is left as the control set it, and the two other groups are checked again from
// their bytes. Read takes the radio values from the buttons, so each group has to show its own
// choice at Apply.
void httpOptAppear::CmEnglish() {
  SetChanged();
  english_ = 1;
  CheckTray();
  CheckSort();
}

void httpOptAppear::CmJapanese() {
  SetChanged();
  english_ = 0;
  CheckTray();
  CheckSort();
}

// Tray and window are written as a pair, so at most one of them is 1 after a click.
void httpOptAppear::CmTray() {
  SetChanged();
  tray_ = 1;
  window_ = 0;
  CheckLanguage();
  CheckSort();
}

// The task bar has no byte of its own: it is the state in which tray and window are both 0.
void httpOptAppear::CmTaskBar() {
  SetChanged();
  tray_ = 0;
  window_ = 0;
  CheckLanguage();
  CheckSort();
}

void httpOptAppear::CmWindow() {
  SetChanged();
  tray_ = 0;
  window_ = 1;
  CheckLanguage();
  CheckSort();
}

// The two sort bytes are kept opposite, as here and in CmSortTime one is set and the other
// cleared.
void httpOptAppear::CmSortName() {
  SetChanged();
  sortName_ = 1;
  sortTime_ = 0;
  CheckLanguage();
  CheckTray();
}

void httpOptAppear::CmSortTime() {
  SetChanged();
  sortTime_ = 1;
  sortName_ = 0;
  CheckLanguage();
  CheckTray();
}

// --- Apply

int httpOptAppear::Apply(TNotify& notify) {
  // The base Apply runs first here; its answer is the page's.
  CancelToClose();
  // The answer is kept before the changes are applied, so declining the question does not alter
  // what the sheet gets back.
  const int answer = BaseApply(notify);
  ApplyChanges();
  CancelToClose();
  return answer;
}

// Takes a snapshot of the controls without touching the settings, so QuestionFor can compare the
// two and a declined question leaves nothing to undo.
AppearanceValues httpOptAppear::Read() const {
  auto box = [this](int id) -> BYTE { return IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; };
  AppearanceValues v;
  v.HotKey = hotKey_->GetHotKey();
  v.NotifyIconShow = box(kShowIconBox);
  // Radio values come from the buttons, not the mirror bytes. With the task bar chosen, Tray and
  // Window are both 0, the same form the settings use.
  v.Tray = box(kTrayRadio);
  v.Window = box(kWindowRadio);
  v.NotifyIconIndicator = box(kIndicatorBox);
  v.English = box(kEnglishRadio);
  v.Index = box(kIndexBox);
  v.ACLOnly = box(kAclOnlyBox);
  v.Browsable = box(kBrowsableBox);
  v.BrowsableFilename = Text(*this, kBrowsableFileEdit, kPathBuffer);
  v.Sort = box(kSortBox);
  v.SortName = box(kSortNameRadio);
  v.SortTime = box(kSortTimeRadio);
  v.Reverse = box(kReverseBox);
  v.IndexTitle = Text(*this, kIndexTitleEdit, kIndexTextBuffer);
  v.IndexParent = Text(*this, kIndexParentEdit, kIndexTextBuffer);
  v.ShowServer = box(kShowServerBox);
  v.Messages401 = box(kError401Box);
  v.Messages403 = box(kError403Box);
  v.Messages404 = box(kError404Box);
  v.Messages500 = box(kError500Box);
  v.Messages401File = Text(*this, kError401File, kPathBuffer);
  v.Messages403File = Text(*this, kError403File, kPathBuffer);
  v.Messages404File = Text(*this, kError404File, kPathBuffer);
  v.Messages500File = Text(*this, kError500File, kPathBuffer);
  v.GetHostname = box(kGetHostnameBox);
  v.ShowConfig = box(kShowConfigBox);
  v.SetNoCache = box(kSetNoCacheBox);
  v.SetLastModified = box(kSetLastModifiedBox);
  return v;
}

// Returns the question for the first difference in a fixed order, or an empty string when nothing
// changed. If both the icon box and the hot key changed, only the icon question is asked, yet
// StoreValues then saves both. A new setting must be compared here too, or changing it alone would
// not be applied.
std::string httpOptAppear::QuestionFor(const AppearanceValues& v) const {
  const shell::Settings& s = settings();
  const bool j = s.English == 0;  // the language before the change
  if (v.NotifyIconShow != s.NotifyIconShow) return Format(kSetIcon.In(j), (v.NotifyIconShow ? kShow : kHide).In(j));
  if (v.Tray != s.NotifyIcon || v.Window != s.NotifyIconWindow || v.NotifyIconIndicator != s.NotifyIconIndicator) {
    const shell::LocalText& where = v.Tray ? kTray : v.Window ? kWindow : kTaskBar;
    // With Tray and the indicator chosen, the English text reads "Set working on Tray with
    // Indicator, and restart server".
    return Format(kSetWorking.In(j), where.In(j), (v.NotifyIconIndicator ? kWithIndicator : kWithoutIndicator).In(j));
  }
  if (v.English != s.English) return Format(kLanguageChanged.In(j), (v.English ? kEnglishName : kJapaneseName).In(j));
  if (v.HotKey != s.HotKey) return kHotKeyChanged.In(j);
  // Compared with the texts of the language still in force, as the fields were filled from those.
  // Choosing another language does not by itself make the texts count as changed.
  const std::string& title = j ? s.IndexTitle_J : s.IndexTitle_E;
  const std::string& parent = j ? s.IndexParent_J : s.IndexParent_E;
  if (v.Index != s.Index || v.ACLOnly != s.ACLOnly || v.Browsable != s.Browsable ||
      v.BrowsableFilename != s.BrowsableFilename || v.Sort != s.Sort || v.SortName != s.SortName ||
      v.SortTime != s.SortTime || v.Reverse != s.Reverse || v.IndexTitle != title || v.IndexParent != parent) {
    return kIndexChanged.In(j);
  }
  if (v.GetHostname != s.GetHostname) return kStartupChanged.In(j);
  if (v.ShowServer != s.ShowServer || v.Messages401 != s.Messages401 || v.Messages403 != s.Messages403 ||
      v.Messages404 != s.Messages404 || v.Messages500 != s.Messages500 || v.Messages401File != s.Messages401File ||
      v.Messages403File != s.Messages403File || v.Messages404File != s.Messages404File ||
      v.Messages500File != s.Messages500File) {
    return kMessagesChanged.In(j);
  }
  if (v.ShowConfig != s.ShowConfig || v.SetNoCache != s.SetNoCache || v.SetLastModified != s.SetLastModified) {
    return kCgiChanged.In(j);
  }
  return {};
}

void httpOptAppear::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  const AppearanceValues v = Read();
  const std::string question = QuestionFor(v);
  // Nothing has been stored or stopped up to here, so an unchanged page or a declined question
  // leaves the server running.
  if (question.empty() || !Ask(question)) return;
  shell::Settings& s = settings();
  // Worked out before StoreValues, after which the settings equal the new values and the
  // difference would be lost. It is also independent of the question asked, which may have been
  // about another change.
  const bool fresh = v.GetHostname != s.GetHostname || v.NotifyIconShow != s.NotifyIconShow;
  // The order matters: the server is stopped before its settings change, and WriteRegistry writes
  // what StoreValues has just put into the settings.
  StopServer();
  StoreValues(v);
  WriteRegistry();
  if (fresh) {
    App().ExitAfterRun = 0;
    // Only posts the quit message, so this method still returns normally and the message loop ends
    // afterwards. The server is not started again in this run.
    PostQuitMessage(-1);
  } else {
    StartServer();
  }
}

void httpOptAppear::StoreValues(const AppearanceValues& v) {
  shell::Settings& s = settings();
  s.NotifyIconShow = v.NotifyIconShow;
  s.NotifyIcon = v.Tray;
  s.NotifyIconWindow = v.Window;
  s.NotifyIconIndicator = v.NotifyIconIndicator;
  // The texts belong to the language the page showed them in.
  {
    // Strings can reallocate when assigned, so they are replaced under the exclusive lock that
    // readers share. The block ends before WriteRegistry takes the same lock.
    std::unique_lock lock(s.ListLock);
    (s.English ? s.IndexTitle_E : s.IndexTitle_J) = v.IndexTitle;
    (s.English ? s.IndexParent_E : s.IndexParent_J) = v.IndexParent;
    s.BrowsableFilename = v.BrowsableFilename;
    s.Messages401File = v.Messages401File;
    s.Messages403File = v.Messages403File;
    s.Messages404File = v.Messages404File;
    s.Messages500File = v.Messages500File;
  }
  // Must follow the texts above, which use the old value to pick their fields. Set earlier, a
  // change from English to Japanese would put the English title into IndexTitle_J.
  s.English = v.English;
  s.Index = v.Index;
  s.ACLOnly = v.ACLOnly;
  s.Browsable = v.Browsable;
  s.Sort = v.Sort;
  s.SortName = v.SortName;
  s.SortTime = v.SortTime;
  s.Reverse = v.Reverse;
  s.ShowServer = v.ShowServer;
  // The window holds its own copy of this flag, which is updated along with the setting.
  Window().ShowServer = v.ShowServer;
  s.GetHostname = v.GetHostname;
  s.ShowConfig = v.ShowConfig;
  s.SetNoCache = v.SetNoCache;
  s.SetLastModified = v.SetLastModified;
  s.HotKey = v.HotKey;
  s.Messages401 = v.Messages401;
  s.Messages403 = v.Messages403;
  s.Messages404 = v.Messages404;
  s.Messages500 = v.Messages500;
}

void httpOptAppear::WriteRegistry() {
  const shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  const std::string& profile = s.ProfileName;
  shell::RegKey key;
  if (OpenPageKey(key, access, profile, "NotifyIcon") == ERROR_SUCCESS) SetOnOff(key, "Show", s.NotifyIconShow);
  // An empty subkey opens the profile's own key, where the hot key is stored as a DWORD.
  if (OpenPageKey(key, access, profile, "") == ERROR_SUCCESS) key.SetDword("HotKey", s.HotKey);
  // These switches go into the unnamed value of their keys, so NotifyIcon holds two: the tray
  // choice unnamed and the icon's visibility under "Show".
  const struct {
    const char* path;
    BYTE on;
  } defaults[] = {{"NotifyIcon", s.NotifyIcon},
                  {"NotifyIcon\\Indicator", s.NotifyIconIndicator},
                  {"NotifyIcon\\Window", s.NotifyIconWindow},
                  {"Language\\English", s.English}};
  for (const auto& d : defaults) {
    if (OpenPageKey(key, access, profile, d.path) == ERROR_SUCCESS) SetOnOff(key, "", d.on);
  }
  // Held from here to the end because the strings below are read under it. A caller holding the
  // lock exclusive would block here.
  std::shared_lock lock(s.ListLock);
  if (OpenPageKey(key, access, profile, "Index") == ERROR_SUCCESS) {
    SetOnOff(key, "Index", s.Index);
    SetOnOff(key, "ACLOnly", s.ACLOnly);
    SetOnOff(key, "Browsable", s.Browsable);
    key.SetText("BrowsableFilename", s.BrowsableFilename);
    SetOnOff(key, "Sort", s.Sort);
    SetOnOff(key, "SortName", s.SortName);
    SetOnOff(key, "SortTime", s.SortTime);
    SetOnOff(key, "Reverse", s.Reverse);
    // Both languages are written each time. The pair that was not on the page comes unchanged from
    // the settings.
    key.SetText("IndexTitle_J", s.IndexTitle_J);
    key.SetText("IndexTitle_E", s.IndexTitle_E);
    key.SetText("IndexParent_J", s.IndexParent_J);
    key.SetText("IndexParent_E", s.IndexParent_E);
  }
  if (OpenPageKey(key, access, profile, "Messages") == ERROR_SUCCESS) {
    SetOnOff(key, "ShowServer", s.ShowServer);
    SetOnOff(key, "401", s.Messages401);
    SetOnOff(key, "403", s.Messages403);
    SetOnOff(key, "404", s.Messages404);
    SetOnOff(key, "500", s.Messages500);
    // The file names are written even when their switch is off, so a name survives until the
    // message is turned on again.
    key.SetText("401File", s.Messages401File);
    key.SetText("403File", s.Messages403File);
    key.SetText("404File", s.Messages404File);
    key.SetText("500File", s.Messages500File);
  }
  // As with the other keys, one that does not open is passed over and the remaining groups are
  // still written.
  if (OpenPageKey(key, access, profile, "Startup") == ERROR_SUCCESS) SetOnOff(key, "GetHostname", s.GetHostname);
  if (OpenPageKey(key, access, profile, "Cgi") == ERROR_SUCCESS) {
    SetOnOff(key, "ShowConfig", s.ShowConfig);
    SetOnOff(key, "SetNoCache", s.SetNoCache);
    SetOnOff(key, "SetLastModified", s.SetLastModified);
  }
}

}  // namespace options_server
