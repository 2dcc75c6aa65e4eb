// What the tests of the server settings' pages share: pages whose server calls go to a call log
// (the server is never really stopped or started), a pane's rows as one text, the store's bytes,
// and a sheet run on a pass of the program.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "page_fixture.h"
#include "platform/owl/list_window.h"
#include "platform/owl/property_sheet.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"

namespace optionstest {

// A page whose StopServer and StartServer are written to the log.
template <class Page>
class Recording : public Page {
 public:
  Recording(TPropertySheet* sheet, int resource, Log& log) : Page(sheet, resource), log_(log) {}
  std::function<void()> onStop;  // runs after the stop is logged

 protected:
  void StopServer() override {
    log_.push_back("stop");
    if (onStop) onStop();
  }
  void StartServer() override { log_.push_back("start"); }

 private:
  Log& log_;
};

class ServerPagesTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
  }

  // Rows of a list view: "cell0=cell1...+" with '+' for a set box, '-' for a cleared one.
  static std::string Rows(const TWindow& page, int pane, int columns = 2) {
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(pane));
    std::string rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      for (int c = 0; c < columns; ++c) rows += (c ? "=" : "") + list.GetItemText(r, c);
      rows += STATEIMAGEMASKTOINDEX(list.GetItemState(r, LVIS_STATEIMAGEMASK)) == 2 ? "+;" : "-;";
    }
    return rows;
  }
  std::string StoreBytes() const {
    std::ifstream in(HklmPath(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // A sheet on the main window: `build` adds its pages, `script` runs once it is shown, then OK
  // (or `button`; 0 when the script closes the sheet itself) is pressed.
  static void RunSheet(shell::httpApp& app, const std::function<void(TPropertySheet&)>& build,
                       owl::headless::HeadlessBackend& backend, const std::function<void()>& script,
                       int button = PSBTN_OK) {
    auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
    build(*sheet);
    backend.ScriptModal([&, sheet](TWindow&) {
      script();
      if (button != 0) sheet->UserPressButton(button);
    });
    sheet->Execute();
    delete sheet;
  }
};

}  // namespace optionstest
