// The fixture of the framework's tests: the whole program's pass on a headless backend (virtual
// time, no echo) with the server window as the frame's client and the server off, and a sample
// page built on the framework: a box (101) compared with a stored flag, a box (107) that applies
// and closes, a list pane (103) with boxes over a working list, its Add/Edit/Delete buttons
// (104-106) and an entry dialog (9501/9502: edit 101 the text, box 102 the flag). What the page
// does is written to one log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"
#include "platform/owl/frame_window.h"
#include "shell/http_app.h"
#include "store_fixture.h"

namespace optionstest {

using Log = std::vector<std::string>;

enum Ids {
  kSamplePage = 9400, kEntryDialog = 9501,
  kBox = 101, kPane = 103, kAdd = 104, kEdit = 105, kDelete = 106, kApplyAndClose = 107,
  kEntryText = 101, kEntryFlag = 102,
};

void RegisterSampleResources();

class SampleDialog : public options::EntryDialog {
 public:
  SampleDialog(TWindow* parent, bool english, options::WorkingEntry& entry)
      : EntryDialog(parent, kEntryDialog, english, entry) {}
  void SetupWindow() override;

 protected:
  bool Accept(options::WorkingEntry& entry) override;
};

class SamplePane : public options::ListPane {
 public:
  SamplePane(TWindow* page, options::WorkingList& entries, Log& log);

 protected:
  bool RunInput(options::WorkingEntry& entry) override;
  bool RunEdit(options::WorkingEntry& entry) override;

 private:
  bool Run(options::WorkingEntry& entry, const char* what);
  Log& log_;
};

class SamplePage : public options::OptionPage {
 public:
  SamplePage(TPropertySheet* sheet, const std::string& name, Log& log, int resource = kSamplePage);

  // The running settings this page compares with, and what StoreSettings copies into them.
  BYTE stored = 0;
  options::WorkingList storedList;
  options::WorkingList working;
  options::StoreKind kind = options::StoreKind::kRestartServer;
  bool refuseClose = false;  // CanClose answers no: the base Apply refuses
  SamplePane* pane;

  void SetupWindow() override;
  bool CanClose() override { return !refuseClose && OptionPage::CanClose(); }
  void WriteRegistry() override { log_.push_back(name_ + " write"); }
  void CmApplyAndCloseClicked();
  void CmAdd() { pane->Add(); }
  void CmEdit() { pane->Edit(); }
  void CmDelete() { pane->Delete(); }

  DECLARE_RESPONSE_TABLE(SamplePage);

 protected:
  std::string Question() override;
  options::StoreKind ChangeKind() const override { return kind; }
  void StoreSettings() override;
  void StopServer() override { log_.push_back(name_ + " stop"); }
  void StartServer() override { log_.push_back(name_ + " start"); }

 private:
  std::string name_;
  Log& log_;
};

// A pass of the program on the server's window: the body runs on the UI thread, then the process
// ends (unless the body ended the loop itself).
class FrameworkTest : public shelltest::AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  int RunPass(const std::function<void(shell::httpApp&)>& body);
  std::vector<std::string> BoxTexts() const;
  // The store file's bytes, for an Apply that must leave them as they were.
  std::string StoreBytes() const;

  // A pass that shows a page of class Page from `resource` on a new sheet, runs `script` on it,
  // then presses the sheet's OK (the sheet applies) unless the script closed the sheet itself.
  template <class Page>
  void ShowPage(int resource, const std::function<void(Page&, shell::Settings&)>& script) {
    EXPECT_EQ(RunPass([&](shell::httpApp& app) {
                auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
                auto* page = new Page(sheet, resource);
                shell::Settings& s = page->settings();
                backend_.ScriptModal([&](TWindow&) {
                  script(*page, s);
                  sheet->UserPressButton(PSBTN_OK);
                });
                sheet->Execute();
                delete sheet;
              }),
              0);
  }
  // A pass that shows the page `make` builds in a sheet, runs `script` on it and presses the
  // sheet's OK (the sheet applies); `script` gets the page as `Page`.
  template <class Page>
  void OnSheetPage(const std::function<TPropertyPage*(TPropertySheet*)>& make,
                   const std::function<void(Page&, shell::Settings&)>& script) {
    RunSheetPage(make, [&](TPropertyPage& page, shell::Settings& s) { script(dynamic_cast<Page&>(page), s); });
  }

  Log log_;

 private:
  void RunSheetPage(const std::function<TPropertyPage*(TPropertySheet*)>& make,
                    const std::function<void(TPropertyPage&, shell::Settings&)>& script);
};

}  // namespace optionstest
