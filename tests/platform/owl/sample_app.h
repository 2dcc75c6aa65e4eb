// A sample application shaped like the system's: a decorated frame with a client window and two
// message bars, a menu bar, and a client that logs its timers, hot keys, tray callbacks and the
// "TaskbarCreated" message. onStart runs at the end of InitInstance, inside Run.
#pragma once

#include <functional>

#include "platform/owl/application.h"
#include "platform/owl/dc.h"
#include "platform/owl/frame_window.h"
#include "platform/owl/message_bar.h"
#include "sample_ui.h"

namespace owltest {

// Turns the events it receives into lines of the caller's log, so that a test can check which came
// and in what order. The log is held by reference and must outlive the window.
class SampleClient : public TWindow {
 public:
  SampleClient(Log& log) : TWindow(nullptr), log_(log) {}

  std::vector<std::string> lines{"line one", "line two"};
  std::function<void(UINT)> onTimer;

  // Lines are spaced by the height of the font in the DC: with a tmHeight of 16, the second line
  // starts at y = 16.
  void Paint(TDC& dc, bool, TRect&) override {
    TEXTMETRIC metrics;
    dc.GetTextMetrics(metrics);
    for (size_t i = 0; i < lines.size(); ++i) dc.TextOut(0, static_cast<int>(i) * metrics.tmHeight, lines[i].c_str());
  }
  bool CanClose() override {
    log_.push_back("client CanClose");
    return TWindow::CanClose();
  }
  // The entry is written before onTimer runs, so whatever the callback logs follows its own
  // "timer" line.
  void EvTimer(UINT id) {
    log_.push_back("timer " + std::to_string(id));
    if (onTimer) onTimer(id);
  }
  void EvHotKey(int id) { log_.push_back("hotkey " + std::to_string(id)); }
  LRESULT EvTrayNotify(WPARAM id, LPARAM mouse) {
    log_.push_back("tray " + std::to_string(id) + " " + std::to_string(mouse));
    return 0;
  }
  LRESULT EvTaskbarCreated(WPARAM, LPARAM) {
    log_.push_back("TaskbarCreated");
    return 0;
  }

  DECLARE_RESPONSE_TABLE(SampleClient);

 private:
  Log& log_;
};

// "TaskbarCreated" is matched by name because a registered message gets its number only at run
// time. The table is inline because it stands in a header.
inline DEFINE_RESPONSE_TABLE1(SampleClient, TWindow)
  EV_WM_TIMER,
  EV_WM_HOTKEY,
  EV_MESSAGE(WM_USER + 7, EvTrayNotify),
  EV_REGISTERED("TaskbarCreated", EvTaskbarCreated),
END_RESPONSE_TABLE;

class SampleApp : public TApplication {
 public:
  explicit SampleApp(Log& log) : TApplication("sample"), log_(log) {}

  std::function<void(SampleApp&)> onStart;
  // These four pointers are null until InitMainWindow has run.
  TDecoratedFrame* frame = nullptr;
  SampleClient* client = nullptr;
  TMessageBar* statusBar = nullptr;
  TMessageBar* lookupBar = nullptr;

  void InitMainWindow() override {
    frame = new TDecoratedFrame(nullptr, GetName().c_str(), nullptr, true);
    client = new SampleClient(log_);
    frame->SetClientWindow(client);
    statusBar = new TMessageBar(frame, 10);
    lookupBar = new TMessageBar(frame, 10);
    frame->Insert(*statusBar);
    frame->Insert(*lookupBar);
    frame->AssignMenu(kFrameMenu);
    frame->SetIcon(1001);
    SetMainWindow(frame);
  }
  // The base call comes first, so onStart finds the base's start-up work done.
  void InitInstance() override {
    TApplication::InitInstance();
    if (onStart) onStart(*this);
  }
  void CmAbout() { log_.push_back("app about"); }

  DECLARE_RESPONSE_TABLE(SampleApp);

 private:
  Log& log_;
};

inline DEFINE_RESPONSE_TABLE1(SampleApp, TApplication)
  EV_COMMAND(kCmAbout, CmAbout),
END_RESPONSE_TABLE;

}  // namespace owltest
