// The sample page, pane and entry dialog, their resources, and the pass the tests run in.
#include "page_fixture.h"

#include <fstream>
#include <sstream>

#include "platform/owl/resources.h"
#include "sandbox.h"
#include "server/http_window.h"
#include "server_fixture.h"
#include "shell/sdi_dec_frame.h"

namespace optionstest {

namespace {

// The English text comes first and the Japanese one second; SetupWindow hands both to the pane
// together with the page's language.
const shell::LocalText kNameHeading("Name", "名前");
const shell::LocalText kValueHeading("Value", "値");

}  // namespace

// SetUp calls this before each test, as the pages and dialogs find their templates by number when
// they are created.
void RegisterSampleResources() {
  using K = owl::WindowKind;
  // The same two numbers go into the pane's PaneKind: 2001 is the clear box (state image 1) and
  // 2002 the ticked one (state image 2).
  for (int icon : {2001, 2002}) owl::AddIconResource(owl::IconResource{icon, 16, 16, {}});
  const std::vector<owl::ControlTemplate> page = {
      {K::CheckBox, kBox, "Option", 4, 4, 80, 10},
      {K::CheckBox, kApplyAndClose, "Apply at once", 90, 4, 80, 10},
      {K::ListView, kPane, "", 4, 20, 200, 100, LVS_REPORT | LVS_SINGLESEL},
      {K::Button, kAdd, "Add", 4, 124, 40, 14},
      {K::Button, kEdit, "Edit", 48, 124, 40, 14},
      {K::Button, kDelete, "Del", 92, 124, 40, 14},
  };
  // Pages in their three variants (x00, x01, x02); the sample's second page uses 9410.
  for (int first : {int{kSamplePage}, kSamplePage + 10}) {
    // This gives 9400 to 9402 and 9410 to 9412, all with the same controls, so a test finds them
    // whichever variant the page picks.
    for (int v = 0; v < 3; ++v) owl::AddDialogResource({first + v, "Sample", 215, 160, "MS Sans Serif", 8, 0, page});
  }
  // The edit shares number 101 with the page's kBox. They don't clash, because a control is looked
  // up within its own window.
  const std::vector<owl::ControlTemplate> entry = {
      {K::Edit, kEntryText, "", 4, 4, 100, 12},
      {K::CheckBox, kEntryFlag, "Use", 4, 20, 80, 10},
      {K::Button, IDOK, "OK", 4, 36, 40, 14, BS_DEFPUSHBUTTON},
      {K::Button, IDCANCEL, "Cancel", 48, 36, 40, 14},
  };
  owl::AddDialogResource({kEntryDialog, "Entry", 120, 60, "MS Sans Serif", 8, 0, entry});
  // Only the number and the title differ from the English dialog, so scripts work the same in both
  // languages.
  owl::AddDialogResource({kEntryDialog + 1, "Entry (J)", 120, 60, "MS Sans Serif", 8, 0, entry});
}

// --- The entry dialog

void SampleDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  // A new entry has no texts yet, so the first one is read only when it exists.
  SetDlgItemText(kEntryText, Entry().texts.empty() ? "" : Entry().texts[0].c_str());
  CheckDlgButton(kEntryFlag, Entry().flags & 1 ? BST_CHECKED : BST_UNCHECKED);
}

// The second text is always "v", so editing {"C", "c"} to X leaves {"X", "v"}. Returning true
// accepts any input, even an empty text.
bool SampleDialog::Accept(options::WorkingEntry& entry) {
  entry.texts = {GetDlgItemText(kEntryText), "v"};
  entry.flags = IsDlgButtonChecked(kEntryFlag) == BST_CHECKED ? 1 : 0;
  return true;
}

// --- The pane

SamplePane::SamplePane(TWindow* page, options::WorkingList& entries, Log& log)
    : ListPane(page, kPane, entries, options::PaneKind{kAdd, kEdit, kDelete, 2001, 2002}), log_(log) {}

// Shared by Add and Edit, which differ only in the word logged. The line is written once the
// dialog has closed, and true is returned for OK alone.
bool SamplePane::Run(options::WorkingEntry& entry, const char* what) {
  // The cast is to a reference, so a pane whose parent is not an OptionPage throws std::bad_cast
  // here.
  const bool english = dynamic_cast<options::OptionPage&>(*GetParent()).English();
  SampleDialog dialog(GetParent(), english, entry);
  const int result = dialog.Execute();
  log_.push_back(std::string(what) + (result == IDOK ? " ok" : " cancel"));
  return result == IDOK;
}

bool SamplePane::RunInput(options::WorkingEntry& entry) { return Run(entry, "input"); }

bool SamplePane::RunEdit(options::WorkingEntry& entry) { return Run(entry, "edit"); }

// --- The page

DEFINE_RESPONSE_TABLE1(SamplePage, options::OptionPage)
  EV_BN_CLICKED(kBox, SetChanged),
  EV_LVN_ITEMCHANGED(kPane, SetChanged),
  EV_BN_CLICKED(kApplyAndClose, CmApplyAndCloseClicked),
  EV_BN_CLICKED(kAdd, CmAdd),
  EV_BN_CLICKED(kEdit, CmEdit),
  EV_BN_CLICKED(kDelete, CmDelete),
END_RESPONSE_TABLE;

// The pane gets the parameter log, not log_: pane is declared before log_, so that reference is
// not yet bound when the pane is built. working is declared earlier and already exists.
SamplePage::SamplePage(TPropertySheet* sheet, const std::string& name, Log& log, int resource)
    : OptionPage(sheet, resource), pane(new SamplePane(this, working, log)), name_(name), log_(log) {}

void SamplePage::SetupWindow() {
  OptionPage::SetupWindow();
  log_.push_back(name_ + " setup");
  CheckDlgButton(kBox, stored ? BST_CHECKED : BST_UNCHECKED);
  // The page edits a copy, so storedList stays as the value to compare with. A test must fill
  // stored and storedList before the sheet runs, and the copy has to precede Prepare for the pane
  // to show those entries.
  working = storedList;
  pane->Prepare({{kNameHeading, 120}, {kValueHeading, 60}}, English());
}

void SamplePage::CmApplyAndCloseClicked() {
  CmApplyAndClose();
  // Written after CmApplyAndClose returns, so the log shows whether the Apply ran inside the click
  // or after it.
  log_.push_back(name_ + " click handled");
}

// An empty text means nothing has changed. With stored at 0, a ticked box or any difference
// between the two lists gives the question, which begins with the page's name.
std::string SamplePage::Question() {
  log_.push_back(name_ + " compare");
  const BYTE box = IsDlgButtonChecked(kBox) == BST_CHECKED ? 1 : 0;
  if (box == stored && working == storedList) return {};
  return name_ + ": Changing option(s), and restart server...";
}

// Afterwards box and lists equal the stored values again, so another Question would return an
// empty text.
void SamplePage::StoreSettings() {
  log_.push_back(name_ + " store");
  stored = IsDlgButtonChecked(kBox) == BST_CHECKED ? 1 : 0;
  storedList = working;
}

// --- The fixture

void FrameworkTest::SetUp() {
  AppTest::SetUp();
  RegisterSampleResources();
  shell::SetClientWindowFactory([] { return new server::httpWindow(); });
  servertest::StoreHttpServerOff(Path("logs"));
}

void FrameworkTest::TearDown() {
  // The factory is global to the program, so it is cleared here to keep it from reaching later
  // tests.
  shell::SetClientWindowFactory(nullptr);
  AppTest::TearDown();
}

int FrameworkTest::RunPass(const std::function<void(shell::httpApp&)>& body) {
  // Finish comes after the body, so a body may run a whole modal sheet before the loop is told to
  // end with code 0.
  return Run({}, {[&](shell::httpApp& app) {
               body(app);
               shelltest::Finish(app, 0);
             }});
}

void FrameworkTest::RunSheetPage(const std::function<TPropertyPage*(TPropertySheet*)>& make,
                                 const std::function<void(TPropertyPage&, shell::Settings&)>& script) {
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
              TPropertyPage* page = make(sheet);
              // A plain TPropertyPage gives no access to the settings, so they are taken from the
              // main frame.
              shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              // The script is queued first and runs inside Execute, so the locals it captures by
              // reference are still alive.
              backend_.ScriptModal([&](TWindow&) {
                script(*page, s);
                sheet->UserPressButton(PSBTN_OK);
              });
              sheet->Execute();
              delete sheet;
            }),
            0);
}

std::string FrameworkTest::StoreBytes() const {
  // Binary mode keeps line ends untouched, so two results can be compared byte for byte. A file
  // that cannot be opened gives an empty string.
  std::ifstream in(HklmPath(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Holds the texts of all boxes the backend has recorded so far, in its order, not just those of
// the last pass.
std::vector<std::string> FrameworkTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : backend_.Boxes()) texts.push_back(box.text);
  return texts;
}

}  // namespace optionstest
