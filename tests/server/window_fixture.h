// The fixture of the server window's tests: the application's passes of the shell's tests
// (headless backend with virtual time, a sandboxed store), the server window as the frame's
// client, the icons of the status text registered, a clock that sleeps without waiting (the
// tray's retries), and a pass run as steps: each step runs on the UI thread once the loop is
// idle (the paints done), and the process ends after the last.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "platform/owl/resources.h"
#include "platform/win32/clock.h"
#include "platform/win32/kernel_object.h"
#include "server/http_window.h"
#include "server_fixture.h"

namespace servertest {

struct Pass {
  shell::httpApp& app;
  shell::SDIDecFrame& frame;
  server::httpWindow& window;
};
using Step = std::function<void(Pass&)>;

// The server window, noting the host-name thread it started (if any) as it goes.
class NotedWindow : public server::httpWindow {
 public:
  explicit NotedWindow(std::vector<HANDLE>& threads) : threads_(threads) {}
  ~NotedWindow() override {
    if (hHostNameThread != INVALID_HANDLE_VALUE && hHostNameThread != nullptr) threads_.push_back(hHostNameThread);
  }

 private:
  std::vector<HANDLE>& threads_;
};

class ServerWindowTest : public shelltest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    win32::SetClockForTest(&clock_);
    for (int icon : {1001, 1010, 1011, 1012, 1013, 1014}) owl::AddIconResource(owl::IconResource{icon, 16, 16, {}});
    shell::SetClientWindowFactory([this] { return new NotedWindow(hostNameThreads_); });
    StoreHttpServerOff(Path("first-start"));
  }
  void TearDown() override {
    shell::SetClientWindowFactory(nullptr);
    win32::SetClockForTest(nullptr);
    // The host-name thread of a window's first start ends on its own, soon after that start; it
    // opens a named event in the runtime folder, which must not come back while the sandbox goes.
    for (HANDLE thread : hostNameThreads_) WaitForSingleObject(thread, 30000);
    AppTest::TearDown();
  }

  // One pass (desktop, or service with the word "-"); `before` runs as the loop's first work,
  // before the first paint. The process ends after the last step, unless that step ends the
  // loop itself (`lastEnds`). Returns the process's exit code.
  int RunSteps(const std::vector<std::string>& words, std::vector<Step> steps,
               const Step& before = nullptr, bool lastEnds = false) {
    return Run(words, {[this, steps, before, lastEnds](shell::httpApp& app) {
                 auto pass = std::make_shared<Pass>(Pass{app, *app.Frame(), Window(app)});
                 if (before) before(*pass);
                 Next(pass, std::make_shared<std::vector<Step>>(steps), 0, lastEnds);
               }});
  }

  // The records since a point.
  std::vector<owl::headless::TrayRecord> TraySince(std::size_t from) const {
    auto log = backend_.TrayLog();
    return {log.begin() + static_cast<long>(std::min(from, log.size())), log.end()};
  }
  std::vector<std::string> Captions(const TWindow* frame = nullptr) const {
    std::vector<std::string> captions;
    for (const auto& text : backend_.Texts()) {
      // The stop's progress texts are the stop's tests' concern.
      if (text.text.starts_with("WaitForSingleObject -- ")) continue;
      if (text.kind == owl::WindowKind::DecoratedFrame && (frame == nullptr || text.window == frame)) {
        captions.push_back(text.text);
      }
    }
    return captions;
  }

 private:
  win32::ManualClock clock_{1797470704000};
  std::vector<HANDLE> hostNameThreads_;
  static server::httpWindow& Window(shell::httpApp& app) {
    return *dynamic_cast<server::httpWindow*>(app.Frame()->GetClientWindow());
  }
  // Runs step i once the loop is idle; after the last, ends the process.
  void Next(std::shared_ptr<Pass> pass, std::shared_ptr<std::vector<Step>> steps, std::size_t i,
            bool lastEnds) {
    auto timer = std::make_shared<int>(0);
    *timer = backend_.StartTimer(1, [this, pass, steps, i, lastEnds, timer] {
      backend_.StopTimer(*timer);
      if (i < steps->size() && !::testing::Test::HasFatalFailure()) {
        (*steps)[i](*pass);
        if (!(lastEnds && i + 1 == steps->size()) || ::testing::Test::HasFatalFailure()) {
          Next(pass, steps, i + 1, lastEnds);
        }
      } else {
        shelltest::Finish(pass->app, 0);
      }
    });
  }
};

}  // namespace servertest
