// A sample of what the option pages build on the window layer: a three-page sheet whose first
// page holds every kind of control and a list pane with check boxes and a popup menu (rows shown
// last entry first, a click at x <= 15 flips the row's box), and an entry dialog that refuses OK
// while its edit is empty. Everything the pages see is written to one event log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/owl/dialog.h"
#include "platform/owl/list_window.h"
#include "platform/owl/property_sheet.h"

namespace owltest {

using Log = std::vector<std::string>;

enum SampleIds {
  kGeneralPage = 9100, kAliasPage = 9101, kLogPage = 9102, kEntryDialog = 9200, kControlsDialog = 9300,
  kEdit = 101, kPassword = 102, kCheck = 103, kRadio1 = 104, kRadio2 = 105, kRadio3 = 106, kCombo = 107,
  kPane = 108, kAddButton = 109, kApplyNow = 110, kMultiLine = 111, kListBox = 112, kHotKey = 113,
  kDropList = 114, kOtherGroup = 115,
  kCmAdd = 24331, kCmEdit = 24333, kCmDelete = 24334, kFrameMenu = 9400, kCmAbout = 2009,
};

// The list pane: default processing, then the row under the click; a right click also opens the
// popup menu, whose commands come back to the pane.
class SamplePane : public TListWindow {
 public:
  SamplePane(TWindow* parent, int id, Log& log) : TListWindow(parent, id), log_(log) {}
  int SelectedRow() const { return selected_; }

  void EvLButtonDown(UINT modKeys, const TPoint& point);
  void EvRButtonDown(UINT modKeys, const TPoint& point);
  void EvLButtonDblClk(UINT modKeys, const TPoint& point);
  void CmAdd() { log_.push_back("pane add"); }
  void CmEdit() { log_.push_back("pane edit"); }
  void CmDelete() { log_.push_back("pane delete"); }

  DECLARE_RESPONSE_TABLE(SamplePane);

 private:
  Log& log_;
  int selected_ = 0;
};

// A page that logs its setup and Apply and answers Apply with `answer`.
class SamplePage : public TPropertyPage {
 public:
  SamplePage(TPropertySheet* sheet, TResId resId, const char* name, Log& log);

  int answer = PSNRET_NOERROR;
  bool cancelToCloseOnApply = false;
  std::function<void(SamplePage&)> onSetup;  // runs at the end of SetupWindow

  void SetupWindow() override;
  int Apply(TNotify& notify) override;
  void SetChanged() { GetSheet()->PageChanged(*this); }

  DECLARE_RESPONSE_TABLE(SamplePage);

 protected:
  std::string name_;
  Log& log_;
};

class GeneralPage : public SamplePage {
 public:
  GeneralPage(TPropertySheet* sheet, Log& log);

  SamplePane* pane;

  void SetupWindow() override;
  void CmApplyNow();
  void CmAddEntry();

  DECLARE_RESPONSE_TABLE(GeneralPage);
};

// The sheet of the three pages; pages are owned by it.
struct SampleSheet {
  explicit SampleSheet(Log& log);
  TPropertySheet* sheet;
  GeneralPage* general;
  SamplePage* aliases;
  SamplePage* logPage;
};

class EntryDialog : public TDialog {
 public:
  EntryDialog(TWindow* parent, Log& log) : TDialog(parent, kEntryDialog), log_(log) {}
  std::string text;
  void CmOk() override;

 private:
  Log& log_;
};

// A dialog that logs every notification its controls send (code and id) and its focus changes.
class LoggingDialog : public TDialog {
 public:
  LoggingDialog(TWindow* parent, TResId resId, Log& log) : TDialog(parent, resId), log_(log) {}
  bool Find(TEventInfo& ev) override;

 private:
  Log& log_;
};

// "EN_CHANGE 101", "LVN_ITEMCHANGED 108": a notification as the log holds it.
std::string NotifyName(const TEventInfo& ev);

}  // namespace owltest
