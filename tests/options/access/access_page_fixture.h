// The fixture of the access and proxy pages' tests: a page of the proxy sheet shown on the
// running program (headless), driven by a script, then the sheet's OK. The page's server stop
// and start are recorded instead of run, so that a page may switch the proxy on without
// opening a port.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "page_fixture.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "shell/http_app.h"
#include "shell/settings.h"

namespace optionstest {

template <class Page>
class Recorded : public Page {
 public:
  Recorded(TPropertySheet* sheet, int resource, Log& log) : Page(sheet, resource), log_(log) {}

 protected:
  void StopServer() override { log_.push_back("stop"); }
  void StartServer() override { log_.push_back("start"); }

 private:
  Log& log_;
};

class AccessPageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
  }

  // Runs `script` on the shown page (made from `resource`), then presses the sheet's OK.
  template <class Page>
  void OnPage(int resource, const std::function<void(Page&, shell::Settings&)>& script) {
    EXPECT_EQ(RunPass([&](shell::httpApp& app) {
                auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
                auto* page = new Recorded<Page>(sheet, resource, log_);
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

  std::string StoreBytes() const {
    std::ifstream in(HklmPath(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // A first pass lets the loader complete the store; an unchanged page then asks nothing and
  // leaves it byte for byte.
  template <class Page>
  void ExpectUnchangedApplyLeavesTheStore(int resource) {
    EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
    const std::string before = StoreBytes();
    const std::size_t boxes = backend_.Boxes().size();
    log_.clear();
    OnPage<Page>(resource, [](Page&, shell::Settings&) {});
    EXPECT_EQ(backend_.Boxes().size(), boxes);
    EXPECT_TRUE(StoreBytes() == before);
    EXPECT_EQ(log_, Log{});
  }
};

}  // namespace optionstest
