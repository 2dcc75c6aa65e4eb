// The application and its message loop: posting from many threads, ending the loop with a status
// and running it again, a quit that meets an open modal dialog, message boxes, timers and the
// first paint.
#include <thread>

#include "owl_fixture.h"
#include "platform/owl/message_box.h"
#include "sample_app.h"

namespace owltest {
namespace {

// Runs SampleApp, message boxes and timers against the headless backend. Where a test needs a
// running loop, it hangs its script on onStart and calls Run; the script leads to the loop's end
// through PostQuitMessage or by closing the frame. State shared with the script is captured by
// reference, so it is declared in the test body and read back after Run returns. The fixture adds
// nothing to OwlTest, whose backend_ supplies scripted answers and records boxes and paints.
class ApplicationTest : public OwlTest {};

TEST_F(ApplicationTest, WorkPostedFromEightThreadsArrivesInOrderOnTheUiThread) {
  constexpr int kThreads = 8, kEach = 250;
  Log log;
  SampleApp app(log);
  // The posting threads never touch seen, total or allOnUiThread; only the posted work does. With
  // all work on the UI thread they need no lock.
  std::vector<std::vector<int>> seen(kThreads);
  int total = 0;
  bool allOnUiThread = true;
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<std::thread> threads;
  app.onStart = [&](SampleApp& a) {
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          a.Post([&, t, i] {
            seen[t].push_back(i);
            allOnUiThread = allOnUiThread && std::this_thread::get_id() == ui;
            // The 2000th item (8 x 250) asks for the quit, so Run returns only after all the work
            // has run.
            if (++total == kThreads * kEach) PostQuitMessage(-1);
          });
        }
      });
    }
  };
  EXPECT_EQ(app.Run(), -1);
  // Joined before the vector goes out of scope, since destroying a joinable std::thread terminates
  // the process.
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(allOnUiThread);
  // Order is promised per posting thread only; how the eight sequences interleave is left open.
  std::vector<int> inOrder(kEach);
  for (int i = 0; i < kEach; ++i) inOrder[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], inOrder) << "thread " << t;
}

TEST_F(ApplicationTest, TheLoopEndsWithAStatusAndRunsAgainForANewApplication) {
  Log log;
  {
    SampleApp first(log);
    std::thread stopper;
    // The quit comes from another thread yet must end this loop, whereas Win32's PostQuitMessage
    // reaches only the calling thread's queue.
    first.onStart = [&](SampleApp&) { stopper = std::thread([] { PostQuitMessage(-1); }); };
    EXPECT_EQ(first.Run(), -1);
    stopper.join();
    // Posted once the loop has ended, so it must neither run nor carry over into the second
    // application, as the log check below proves.
    first.Post([&] { log.push_back("stale work of the first application"); });
  }
  SampleApp second(log);
  second.onStart = [](SampleApp& a) { a.frame->UserCommand(CM_EXIT); };
  EXPECT_EQ(second.Run(), 0);  // closing the main window ends the loop with 0
  EXPECT_EQ(log, (Log{"client CanClose"}));
  EXPECT_FALSE(second.GetMainWindow()->IsWindow());
}

TEST_F(ApplicationTest, AQuitEndsAnOpenModalDialogFirst) {
  Log log;
  SampleApp app(log);
  int result = 0;
  bool frameEnabledAfter = false;
  app.onStart = [&](SampleApp& a) {
    a.Post([&] {
      backend_.ScriptModal([&](TWindow&) {
        EXPECT_FALSE(a.frame->IsWindowEnabled());  // the owner is disabled while the dialog runs
        // Joined at once, so the quit is already pending when the script returns with the dialog
        // still open. Execute must then give IDCANCEL, and Run must still see the -1.
        std::thread([] { PostQuitMessage(-1); }).join();
      });
      EntryDialog entry(a.frame, log);
      result = entry.Execute();
      frameEnabledAfter = a.frame->IsWindowEnabled();
    });
  };
  EXPECT_EQ(app.Run(), -1);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(frameEnabledAfter);
}

TEST_F(ApplicationTest, MessageBoxesTakeTheScriptedAnswerElseTheirDefaultButton) {
  struct Case {
    UINT type;
    int scripted;  // 0: no script
    int answer;
  } cases[] = {
      {MB_YESNO | MB_ICONEXCLAMATION, IDNO, IDNO},
      {MB_YESNO | MB_ICONEXCLAMATION, 0, IDYES},
      {MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, 0, IDCANCEL},
      {MB_OK | MB_ICONSTOP, 0, IDOK},
  };
  for (const Case& c : cases) {
    // An unscripted box takes its first button, or the second under MB_DEFBUTTON2, which makes
    // OK/Cancel answer IDCANCEL.
    if (c.scripted) backend_.AnswerBox(c.scripted);
    int answer = 0;
    // A box may come from any thread.
    std::thread([&] { answer = MessageBox(nullptr, "Close this copy?", "Warning", c.type); }).join();
    EXPECT_EQ(answer, c.answer) << c.type;
    owl::headless::BoxRecord box = backend_.Boxes().back();
    EXPECT_EQ(box.text, "Close this copy?");
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.type, c.type);
    EXPECT_EQ(box.scripted, c.scripted != 0);
  }
  EXPECT_EQ(backend_.UnscriptedBoxes(), 3);

  TApplication app("marlid");
  TWindow window(nullptr);
  window.MessageBox("Changing options");
  MessageBox(nullptr, "Out of memory", nullptr, MB_OK);
  // The loop above recorded boxes 0 to 3, so these two are 4 and 5.
  EXPECT_EQ(backend_.Boxes()[4].caption, "marlid");  // a window's box: the application's name
  EXPECT_EQ(backend_.Boxes()[5].caption, "Error");   // no caption given: Win32's "Error"
}

TEST_F(ApplicationTest, InAProcessAnUnansweredBoxGoesToStandardErrorAndTakesItsDefault) {
  owl::headless::HeadlessBackend process;  // echo on, as the program runs it without a display
  owl::SetBackend(&process);
  testing::internal::CaptureStderr();
  int answer = MessageBox(nullptr, "VONDREL already opened.  Close this VONDREL?", "Warning",
                          MB_YESNO | MB_ICONEXCLAMATION);
  Log log;
  EntryDialog entry(nullptr, log);
  int result = entry.Execute();
  std::string err = testing::internal::GetCapturedStderr();
  // Restored before the local backend is destroyed, or the library would keep a dangling pointer.
  owl::SetBackend(&backend_);
  EXPECT_EQ(answer, IDYES);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_NE(err.find("\"Warning\": VONDREL already opened.  Close this VONDREL? [Yes/No] -> Yes\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("\"Entry\": nobody to answer it here, cancelled"), std::string::npos) << err;
}

TEST_F(ApplicationTest, TimersTickUntilKilledAndTheClientPaintsOnlyWhileShown) {
  Log log;
  SampleApp app(log);
  app.nCmdShow = SW_HIDE;
  std::vector<int> paintsAtTick;
  app.onStart = [&](SampleApp& a) {
    a.client->onTimer = [&](UINT) {
      // Recorded before the switch acts, so each entry shows the effect of the previous tick's
      // step; the vector's size is the tick number.
      paintsAtTick.push_back(backend_.PaintCount(a.client));
      switch (paintsAtTick.size()) {
        case 1: a.frame->ShowWindow(SW_SHOWMINIMIZED); break;
        case 2: a.frame->ShowWindow(SW_RESTORE); break;
        case 3:
          EXPECT_EQ(backend_.LastPaint(a.client), (std::vector<std::string>{"line one", "line two"}));
          a.client->lines = {"line three"};
          a.client->Invalidate();
          break;
        case 4:
          EXPECT_EQ(backend_.LastPaint(a.client), (std::vector<std::string>{"line three"}));
          // Without this, timer 1 would tick again long before timer 2's 60000 ms are up, and the
          // log would not end in a single "timer 2".
          a.client->KillTimer(1);
          a.client->SetTimer(2, 60000);  // runs out of the virtual clock at once
          break;
        default:
          PostQuitMessage(-1);
      }
    };
    a.client->SetTimer(1, 1000);
  };
  EXPECT_EQ(app.Run(), -1);
  // Hidden, then minimised: no paint; restored: the first paint; invalidated: another.
  EXPECT_EQ(paintsAtTick, (std::vector<int>{0, 0, 1, 2, 2}));
  EXPECT_EQ(log, (Log{"timer 1", "timer 1", "timer 1", "timer 1", "timer 2"}));
}

}  // namespace
}  // namespace owltest
