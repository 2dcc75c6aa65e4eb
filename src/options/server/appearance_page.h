// httpOptAppear: the Appearance/Index page. It edits how the program shows itself (the icon or
// window, tray, taskbar or window, the busy indicator, the global hot key, the language), the
// directory index options, the error message options, the host-name lookup at start-up and the
// CGI/SSI parameters. Every accepted change restarts the server; showing or hiding the icon and
// switching the host-name lookup build a fresh application object instead.
//
// All radio buttons of the page form one group, so a click in one of its three groups (tray,
// language, sort) clears the others: the page keeps five bytes that mirror the three groups and
// checks the other groups' buttons again after every click.
#pragma once

#include <string>

#include "options/option_page.h"
#include "platform/owl/hot_key_control.h"

namespace options_server {

enum AppearanceIds {
  kAppearancePage = 1100,
  kIndicatorBox = 101, kEnglishRadio = 102, kJapaneseRadio = 103, kHotKeyControl = 104,
  kError401Box = 105, kError401File = 106, kError403Box = 107, kTrayRadio = 108, kTaskBarRadio = 109,
  kWindowRadio = 110, kBrowsableBox = 111, kError403File = 112, kSortBox = 113, kReverseBox = 114,
  kSortNameRadio = 115, kSortTimeRadio = 116, kIndexTitleEdit = 117, kShowServerBox = 118,
  kError404File = 119, kError500Box = 120, kGetHostnameBox = 121, kIndexBox = 122, kError500File = 123,
  kError404Box = 124, kShowConfigBox = 125, kSetNoCacheBox = 126, kSetLastModifiedBox = 127,
  kIndexParentEdit = 128, kBrowsableFileEdit = 129, kAclOnlyBox = 130, kShowIconBox = 131,
};

// What the page shows, read back from its controls: the settings of the page in their kinds.
struct AppearanceValues {
  BYTE NotifyIconShow = 0, Tray = 0, Window = 0, NotifyIconIndicator = 0, English = 0;
  WORD HotKey = 0;
  BYTE Index = 0, ACLOnly = 0, Browsable = 0, Sort = 0, SortName = 0, SortTime = 0, Reverse = 0;
  std::string BrowsableFilename, IndexTitle, IndexParent;
  BYTE ShowServer = 0, Messages401 = 0, Messages403 = 0, Messages404 = 0, Messages500 = 0;
  std::string Messages401File, Messages403File, Messages404File, Messages500File;
  BYTE GetHostname = 0, ShowConfig = 0, SetNoCache = 0, SetLastModified = 0;
};

class httpOptAppear : public options::OptionPage {
 public:
  httpOptAppear(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  int Apply(TNotify& notify) override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  void CmEnglish();
  void CmJapanese();
  void CmTray();
  void CmTaskBar();
  void CmWindow();
  void CmSortName();
  void CmSortTime();
  void CmChanged() { SetChanged(); }
  void CmShowOrHostname() { CmApplyAndClose(); }

  DECLARE_RESPONSE_TABLE(httpOptAppear);

 private:
  AppearanceValues Read() const;
  // The question for the first difference, or empty.
  std::string QuestionFor(const AppearanceValues& v) const;
  void StoreValues(const AppearanceValues& v);
  // Checks again the buttons of the groups that a click elsewhere may have cleared.
  void CheckLanguage();
  void CheckTray();
  void CheckSort();

  THotKey* hotKey_;
  BYTE tray_ = 0, window_ = 0, english_ = 0, sortName_ = 0, sortTime_ = 0;
};

}  // namespace options_server
