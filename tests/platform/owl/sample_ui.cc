// The sample pages, pane and dialogs, and their resources.
#include "sample_ui.h"

#include "owl_fixture.h"
#include "platform/owl/icon.h"
#include "platform/owl/menu.h"
#include "platform/owl/resources.h"
#include "platform/owl/win_functions.h"

namespace owltest {

// Must run before a page or dialog is created from these ids. Templates are plain lists of
// controls, so one list can serve several dialogs: "small" serves two pages, and "general" is also
// the start of the controls dialog.
void RegisterSampleResources() {
  using owl::ControlTemplate;
  using K = owl::WindowKind;
  for (int icon : {1001, 1013, 2001, 2002}) owl::AddIconResource(owl::IconResource{icon, 16, 16, {}});
  owl::AddMenuResource(kFrameMenu, {{MF_POPUP, 0, "&File",
                                     {{MF_STRING, 24332, "&Open Log...", {}},
                                      {MF_SEPARATOR, 0, "", {}},
                                      {MF_GRAYED, 24333, "&Save", {}},
                                      {MF_STRING, CM_EXIT, "E&xit\tAlt+F4", {}}}},
                                    {MF_POPUP, 0, "&Help", {{MF_STRING, kCmAbout, "&About...", {}}}}});
  // Each row gives kind, id, text, x, y, width, height and style, in dialog units. A WS_GROUP
  // control starts a group that runs to the next one: One, Two and Three exclude each other, while
  // Other stands alone because the combo box after it starts a new group.
  std::vector<ControlTemplate> general = {
      {K::Static, -1, "Name:", 4, 4, 40, 8},
      {K::Edit, kEdit, "", 50, 4, 100, 12},
      {K::Edit, kPassword, "", 50, 20, 100, 12, ES_PASSWORD},
      {K::CheckBox, kCheck, "Enabled", 4, 36, 80, 10},
      {K::RadioButton, kRadio1, "One", 4, 50, 40, 10, WS_GROUP},
      {K::RadioButton, kRadio2, "Two", 50, 50, 40, 10},
      {K::RadioButton, kRadio3, "Three", 100, 50, 40, 10},
      {K::RadioButton, kOtherGroup, "Other", 150, 50, 40, 10, WS_GROUP},
      {K::ComboBox, kCombo, "", 4, 64, 100, 60, CBS_DROPDOWN | WS_GROUP},
      {K::ListView, kPane, "", 4, 80, 200, 60, LVS_REPORT},
      {K::Button, kAddButton, "Add...", 4, 144, 40, 14},
      {K::CheckBox, kApplyNow, "Apply now", 50, 144, 60, 10},
      {K::Edit, kMultiLine, "", 4, 160, 200, 30, ES_MULTILINE},
  };
  owl::AddDialogResource({kGeneralPage, "General", 215, 200, "MS Sans Serif", 8, 0, general});
  std::vector<ControlTemplate> small = {
      {K::Edit, kEdit, "", 4, 4, 100, 12},
      {K::CheckBox, kCheck, "Use", 4, 20, 80, 10},
  };
  owl::AddDialogResource({kAliasPage, "Aliases", 215, 200, "MS Sans Serif", 8, 0, small});
  owl::AddDialogResource({kLogPage, "Log", 215, 200, "MS Sans Serif", 8, 0, small});
  owl::AddDialogResource({kEntryDialog, "Entry", 160, 60, "MS Sans Serif", 8, 0,
                          {{K::Edit, kEdit, "", 4, 4, 100, 12},
                           {K::CheckBox, 102, "Use", 4, 20, 80, 10},
                           {K::Button, IDOK, "OK", 4, 40, 40, 14, BS_DEFPUSHBUTTON},
                           {K::Button, IDCANCEL, "Cancel", 50, 40, 40, 14}}});
  // A copy, so the controls added here don't appear on the general page. They start at y = 200,
  // below the general page's last control, and end at 256, within the dialog's height of 260.
  std::vector<ControlTemplate> controls = general;
  controls.push_back({K::ListBox, kListBox, "", 4, 200, 100, 40, LBS_EXTENDEDSEL | LBS_NOTIFY});
  controls.push_back({K::HotKey, kHotKey, "", 110, 200, 60, 12});
  controls.push_back({K::ComboBox, kDropList, "", 110, 216, 60, 40, CBS_DROPDOWNLIST | CBS_SORT});
  owl::AddDialogResource({kControlsDialog, "Controls", 215, 260, "MS Sans Serif", 8, 0, controls});
}

// --- The pane

DEFINE_RESPONSE_TABLE1(SamplePane, TListWindow)
  EV_WM_LBUTTONDOWN,
  EV_WM_RBUTTONDOWN,
  EV_WM_LBUTTONDBLCLK,
  EV_COMMAND(kCmAdd, CmAdd),
  EV_COMMAND(kCmEdit, CmEdit),
  EV_COMMAND(kCmDelete, CmDelete),
END_RESPONSE_TABLE;

// Finds the row under the pointer and keeps it in selected_ for the right-click menu and the
// double click. On an empty list selected_ keeps its former value; below the last row it is left
// at or past the item count, which EvRButtonDown reads as "no row".
void SamplePane::EvLButtonDown(UINT, const TPoint& point) {
  DefaultProcessing();
  SetFocus();
  if (GetItemCount() == 0) return;
  TRect first;
  GetItemRect(0, &first, SelectBounds);
  // Rows have equal heights, so the distance from the first row's top gives the index: with a top
  // of 20 and a height of 16, y = 55 gives 35 / 16 = row 2.
  selected_ = (point.y - first.top) / first.Height();
  if (selected_ >= GetItemCount()) return;
  if (!GetItemState(selected_, LVIS_SELECTED)) DefaultProcessing();
  // Pixels 0 to 15 hold the 16-pixel state image, so a press there flips the box.
  if (point.x <= 15) {
    int row = selected_;
    UINT image = STATEIMAGEMASKTOINDEX(GetItemState(row, LVIS_STATEIMAGEMASK));
    // Both texts are read before the row is deleted, since the row is replaced rather than
    // altered. The new item carries only the first column, so the second is set after the
    // insertion.
    std::string name = GetItemText(row, 0), value = GetItemText(row, 1);
    DeleteAnItem(row);
    TListWindItem item(name.c_str());
    item.SetIndex(row);
    // Image 2 becomes 1, and anything else becomes 2, a row without a state image included.
    item.SetStateImage(image == 2 ? 1 : 2);
    InsertItem(item);
    SetItemText(row, 1, value.c_str());
    log_.push_back("flip row " + std::to_string(row));
  }
}

// Goes through EvLButtonDown so that selected_ follows the right click too; a click on the state
// image therefore flips the row before the menu opens. Edit and Delete are grayed when no row was
// hit.
void SamplePane::EvRButtonDown(UINT modKeys, const TPoint& point) {
  DefaultProcessing();
  EvLButtonDown(modKeys, point);
  bool onRow = selected_ < GetItemCount();
  TPopupMenu menu;
  menu.AppendMenu(MF_STRING, kCmAdd, "&Add..");
  menu.AppendMenu(onRow ? MF_STRING : MF_GRAYED, kCmEdit, "&Edit..");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(onRow ? MF_STRING : MF_GRAYED, kCmDelete, "&Delete");
  POINT screen = point;
  // The menu is placed in screen coordinates, while the point arrives relative to the pane. The
  // chosen command comes back to the pane's own response table.
  ClientToScreen(this, &screen);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, TPoint(screen.x, screen.y), 0, this);
}

// Ignores its point and relies on selected_ from the button press that Windows sends ahead of a
// double click.
void SamplePane::EvLButtonDblClk(UINT, const TPoint&) {
  DefaultProcessing();
  log_.push_back("double click row " + std::to_string(selected_));
}

// --- Pages

DEFINE_RESPONSE_TABLE1(SamplePage, TPropertyPage)
  EV_EN_CHANGE(kEdit, SetChanged),
  EV_BN_CLICKED(kCheck, SetChanged),
END_RESPONSE_TABLE;

SamplePage::SamplePage(TPropertySheet* sheet, TResId resId, const char* name, Log& log)
    : TPropertyPage(sheet, resId), name_(name), log_(log) {}

// The base sets the page up first, and onSetup runs last, after the log entry.
void SamplePage::SetupWindow() {
  TPropertyPage::SetupWindow();
  log_.push_back("setup " + name_);
  if (onSetup) onSetup(*this);
}

// The test picks the outcome through answer. Cancel turns into Close only when the page accepts,
// since a refused apply has changed nothing that Cancel could no longer undo.
int SamplePage::Apply(TNotify&) {
  log_.push_back("apply " + name_);
  if (answer == PSNRET_NOERROR && cancelToCloseOnApply) GetSheet()->CancelToClose();
  return answer;
}

DEFINE_RESPONSE_TABLE1(GeneralPage, SamplePage)
  EV_BN_CLICKED(kApplyNow, CmApplyNow),
  EV_BN_CLICKED(kAddButton, CmAddEntry),
END_RESPONSE_TABLE;

GeneralPage::GeneralPage(TPropertySheet* sheet, Log& log)
    : SamplePage(sheet, kGeneralPage, "General", log), pane(new SamplePane(this, kPane, log)) {}

// State images count from 1, so icon 2001 is image 1 and icon 2002 is image 2. The columns come
// before the rows because each row also sets a text in column 1. The base call is last, so onSetup
// sees the filled list.
void GeneralPage::SetupWindow() {
  TImageList boxes(TSize(16, 16), ILC_COLOR4, 15, 5);
  boxes.Add(TIcon(nullptr, 2001));
  boxes.Add(TIcon(nullptr, 2002));
  pane->SetImageList(boxes, TListWindow::State);
  pane->InsertColumn(0, TListWindColumn("Name", 80));
  pane->InsertColumn(1, TListWindColumn("Value", 60));
  // Entries A, B, C: each inserted at the top, so the last entry is the top row.
  const char* entries[][2] = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
  for (auto& entry : entries) {
    TListWindItem item(entry[0]);
    item.SetIndex(0);
    // Only A starts with image 2, so from the top the rows are C, B, A with images 1, 1, 2.
    item.SetStateImage(entry[0][0] == 'A' ? 2 : 1);
    pane->InsertItem(item);
    pane->SetItemText(0, 1, entry[1]);
  }
  SamplePage::SetupWindow();
}

// The page's changed mark is cleared before OK is pressed. The last entry shows where this handler
// resumes among the entries the press causes.
void GeneralPage::CmApplyNow() {
  GetSheet()->PageUnchanged(*this);
  GetSheet()->PressButton(PSBTN_OK);
  log_.push_back("apply-now handler done");
}

// The dialog object lives on the stack and outlasts its window, so the text that CmOk stored can
// still be read after Execute returns. The new row goes to the top with image 1 and no value.
void GeneralPage::CmAddEntry() {
  EntryDialog entry(this, log_);
  if (entry.Execute() != IDOK) {
    log_.push_back("add cancelled");
    return;
  }
  TListWindItem item(entry.text.c_str());
  item.SetIndex(0);
  item.SetStateImage(1);
  pane->InsertItem(item);
  log_.push_back("added " + entry.text);
}

// The sheet has to be initialized before the pages, which take its pointer. Members are
// initialized in the order of their declaration, so sheet must stay declared ahead of them.
SampleSheet::SampleSheet(Log& log)
    : sheet(new TPropertySheet(nullptr, "Options")),
      general(new GeneralPage(sheet, log)),
      aliases(new SamplePage(sheet, kAliasPage, "Aliases", log)),
      logPage(new SamplePage(sheet, kLogPage, "Log", log)) {}

// --- Dialogs

void EntryDialog::CmOk() {
  // The text is copied while the edit control still exists. Returning without the base call keeps
  // the dialog open on an empty entry.
  text = GetDlgItemText(kEdit);
  if (text.empty()) {
    log_.push_back("entry refused");
    return;
  }
  TDialog::CmOk();
}

std::string NotifyName(const TEventInfo& ev) {
  if (ev.msg == WM_NOTIFY) {
    return std::string(ev.code == LVN_ITEMCHANGED ? "LVN_ITEMCHANGED " : "WM_NOTIFY ") + std::to_string(ev.id);
  }
  // For a command, lParam must point to the sending window, whose kind picks the set of names: the
  // codes overlap, and 1 is CBN_SELCHANGE from a combo box but LBN_SELCHANGE from a list box.
  const char* name = "?";
  switch (reinterpret_cast<TWindow*>(ev.lParam)->Kind()) {
    case owl::WindowKind::Edit:
      name = ev.code == EN_CHANGE ? "EN_CHANGE" : ev.code == EN_MAXTEXT ? "EN_MAXTEXT" : "EN_?";
      break;
    case owl::WindowKind::ComboBox:
      name = ev.code == CBN_SELCHANGE ? "CBN_SELCHANGE"
             : ev.code == CBN_SELENDOK ? "CBN_SELENDOK"
             : ev.code == CBN_EDITCHANGE ? "CBN_EDITCHANGE" : "CBN_?";
      break;
    case owl::WindowKind::ListBox:
      name = ev.code == LBN_SELCHANGE ? "LBN_SELCHANGE" : ev.code == LBN_DBLCLK ? "LBN_DBLCLK" : "LBN_?";
      break;
    default:
      name = ev.code == BN_CLICKED ? "BN_CLICKED" : "BN_?";
  }
  return std::string(name) + " " + std::to_string(ev.id);
}

// Logs on the way to the normal lookup, so a notification is recorded whether or not a handler
// exists for it. The fromControl test keeps out other commands, for which NotifyName could not
// take lParam as a window.
bool LoggingDialog::Find(TEventInfo& ev) {
  if ((ev.msg == WM_COMMAND && ev.fromControl) || (ev.msg == WM_NOTIFY && ev.code == LVN_ITEMCHANGED)) {
    log_.push_back(NotifyName(ev));
  }
  return TDialog::Find(ev);
}

}  // namespace owltest
