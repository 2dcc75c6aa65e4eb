// The page base on a running program: the Apply chain of a sheet's pages in page order with
// cancel-to-close, the one question per page and what its answer stores, a page that cannot
// close, the administrator check, pages never shown, apply-and-close from a click, and the end
// of the loop for a fresh application object.
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "shell/http_app.h"

namespace optionstest {
namespace {

using owl::headless::Click;

// These pointers own nothing. Each test deletes sheet itself once Execute has returned, still
// inside the pass, and reads what it needs from the pages before that.
struct Sheet {
  TPropertySheet* sheet;
  SamplePage* a;
  SamplePage* b;
};

// The order of construction gives the tab order: A is index 0 and B index 1. B takes resource
// 9410, the second family of sample templates, and both pages write to one log, so the tests can
// check the order of steps across pages.
Sheet MakeSheet(shell::httpApp& app, Log& log) {
  auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
  return {sheet, new SamplePage(sheet, "A", log), new SamplePage(sheet, "B", log, kSamplePage + 10)};
}

// A's whole chain, from compare to start, ends before B is compared, so two changed pages stop and
// start the server twice. A refused question ends a page's chain right after its compare.
TEST_F(FrameworkTest, OkAppliesEveryShownPageInOrderWithOneQuestionEach) {
  struct Row {
    int answer;
    Log log;
    BYTE stored;
  } rows[] = {
      {IDOK,
       {"A setup", "B setup", "A compare", "A stop", "A store", "A write", "A start", "B compare", "B stop",
        "B store", "B write", "B start"},
       1},
      // Cancel stores nothing, and the sheet closes all the same.
      {IDCANCEL, {"A setup", "B setup", "A compare", "B compare"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    log_.clear();
    // The backend keeps its boxes from one pass to the next, so each row counts from here: the
    // first row starts at 0 and the second at 2.
    const std::size_t before = backend_.Boxes().size();
    EXPECT_EQ(RunPass([&](shell::httpApp& app) {
                Sheet s = MakeSheet(app, log_);
                // One answer is queued for each page's question, and both must be in place before
                // Execute runs the script that presses OK.
                backend_.AnswerBox(row.answer);
                backend_.AnswerBox(row.answer);
                backend_.ScriptModal([&](TWindow&) {
                  EXPECT_TRUE(Click(*s.a, kBox));
                  EXPECT_TRUE(s.sheet->IsApplyEnabled());
                  // Selecting the tab is what sets B up. Without it the log would have no "B
                  // setup", and B would get no Apply.
                  EXPECT_TRUE(s.sheet->UserSelectTab(1));
                  EXPECT_TRUE(Click(*s.b, kBox));
                  EXPECT_TRUE(s.sheet->UserPressButton(PSBTN_OK));
                });
                // The result is IDOK for both rows: answering Cancel to a question drops that
                // page's change but does not keep the sheet open.
                EXPECT_EQ(s.sheet->Execute(), IDOK);
                EXPECT_TRUE(s.sheet->IsCancelToClose());
                EXPECT_EQ(s.a->stored, row.stored);
                EXPECT_EQ(s.b->stored, row.stored);
                delete s.sheet;
              }),
              0);
    EXPECT_EQ(log_, row.log);
    const auto boxes = backend_.Boxes();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes[before].text, "A: Changing option(s), and restart server...");
    EXPECT_EQ(boxes[before + 1].text, "B: Changing option(s), and restart server...");
    EXPECT_EQ(boxes[before].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(boxes[before].caption, shell::kApplicationName);
  }
}

// B's tab is never selected, so neither its setup nor its compare reaches the log. A's box still
// matches stored (0) and both its lists are empty, so its Question returns an empty text and no
// box appears.
TEST_F(FrameworkTest, NothingChangedAsksNothingAndPagesNeverShownGetNoApply) {
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              Sheet s = MakeSheet(app, log_);
              backend_.ScriptModal([&](TWindow&) { s.sheet->UserPressButton(PSBTN_OK); });
              EXPECT_EQ(s.sheet->Execute(), IDOK);
              delete s.sheet;
            }),
            0);
  EXPECT_EQ(log_, (Log{"A setup", "A compare"}));
  EXPECT_TRUE(backend_.Boxes().empty());
}

// Each OK compares both pages, also the one that B refuses, so two presses give four compare lines
// after the two setups.
TEST_F(FrameworkTest, APageThatCannotCloseKeepsTheSheetOpenOnItself) {
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              Sheet s = MakeSheet(app, log_);
              s.b->refuseClose = true;
              backend_.ScriptModal([&](TWindow&) {
                s.sheet->UserSelectTab(1);
                // Going back to A makes the later check meaningful: index 1 can then only be
                // active because the refused OK brought B to the front.
                s.sheet->UserSelectTab(0);
                s.sheet->UserPressButton(PSBTN_OK);
                // Work left queued by the refused OK runs first, so the checks below see the state
                // the sheet settles in.
                backend_.RunPendingWork();
                EXPECT_TRUE(s.sheet->IsWindow());
                EXPECT_EQ(s.sheet->GetActivePageIndex(), 1);
                // With the refusal lifted, the second OK closes the sheet; otherwise Execute would
                // not return.
                s.b->refuseClose = false;
                s.sheet->UserPressButton(PSBTN_OK);
              });
              EXPECT_EQ(s.sheet->Execute(), IDOK);
              delete s.sheet;
            }),
            0);
  EXPECT_EQ(log_, (Log{"A setup", "B setup", "A compare", "B compare", "A compare", "B compare"}));
}

// The log stops at "A setup" although the box was ticked, so the administrator check comes before
// Question. No answer is queued for a question, since none may be asked.
TEST_F(FrameworkTest, AUserWhoCannotWriteTheStoreSeesOnlyTheAdministratorMessage) {
  MakeStoreReadOnly();
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              Sheet s = MakeSheet(app, log_);
              backend_.ScriptModal([&](TWindow&) {
                Click(*s.a, kBox);
                s.sheet->UserPressButton(PSBTN_OK);
              });
              EXPECT_EQ(s.sheet->Execute(), IDOK);
              EXPECT_EQ(s.a->stored, 0);
              delete s.sheet;
            }),
            0);
  EXPECT_EQ(log_, (Log{"A setup"}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"You should be Administrator to change options."}));
}

// The log has "A click handled" before "A compare": CmApplyAndClose returns to its click handler
// first and the Apply follows later. The script never presses OK, so Execute returns through this
// path alone.
TEST_F(FrameworkTest, ApplyAndCloseAppliesEveryPageAfterTheClickAndCloses) {
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              Sheet s = MakeSheet(app, log_);
              backend_.AnswerBox(IDOK);
              backend_.ScriptModal([&](TWindow&) {
                Click(*s.a, kBox);
                Click(*s.a, kApplyAndClose);
              });
              EXPECT_EQ(s.sheet->Execute(), IDOK);
              delete s.sheet;
            }),
            0);
  EXPECT_EQ(log_, (Log{"A setup", "A click handled", "A compare", "A stop", "A store", "A write", "A start"}));
}

// The log ends with "A write" and has no "A start": the page stops the server and leaves it
// stopped when the application object is to be replaced.
TEST_F(FrameworkTest, AChangeThatNeedsAFreshApplicationEndsTheLoopForANewPass) {
  int passes = 0;
  // Run is called directly because RunPass finishes the program after its body, which would hide
  // whether the store itself ended the first pass.
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
                       ++passes;
                       Sheet s = MakeSheet(app, log_);
                       s.a->kind = options::StoreKind::kFreshApplication;
                       backend_.AnswerBox(IDOK);
                       backend_.ScriptModal([&](TWindow&) {
                         Click(*s.a, kBox);
                         s.sheet->UserPressButton(PSBTN_OK);
                       });
                       s.sheet->Execute();
                       // 0 here means that the loop ends but the process goes on, so the second
                       // body runs; kEndProcess sets 1 instead.
                       EXPECT_EQ(app.ExitAfterRun, 0);
                     },
                     [&](shell::httpApp& app) {
                       ++passes;
                       shelltest::Finish(app, 0);
                     }}),
            0);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(log_, (Log{"A setup", "A compare", "A stop", "A store", "A write"}));
}

// Neither kind logs a stop or a start, unlike the default kRestartServer. They differ in what
// follows: after kWhileRunning the test has to end the loop, after kEndProcess it has already been
// told to end.
TEST_F(FrameworkTest, ALiveStoreLeavesTheServerRunningAndTheEndOfTheProcessEndsThePasses) {
  const struct {
    options::StoreKind kind;
    Log log;
  } rows[] = {
      {options::StoreKind::kWhileRunning, {"A setup", "A compare", "A store", "A write"}},
      // The loop ends with the process: no second pass, and the pass does not end it itself.
      {options::StoreKind::kEndProcess, {"A setup", "A compare", "A store", "A write"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    log_.clear();
    int passes = 0;
    Run({}, {[&](shell::httpApp& app) {
          ++passes;
          Sheet s = MakeSheet(app, log_);
          // The page reports its kind through ChangeKind during the Apply, so it has to be set
          // before the script presses OK.
          s.a->kind = row.kind;
          backend_.AnswerBox(IDOK);
          backend_.ScriptModal([&](TWindow&) {
            Click(*s.a, kBox);
            s.sheet->UserPressButton(PSBTN_OK);
          });
          EXPECT_EQ(s.sheet->Execute(), IDOK);
          // A live store leaves the loop running: the pass ends it here.
          if (row.kind == options::StoreKind::kWhileRunning) shelltest::Finish(app, 0);
          if (row.kind == options::StoreKind::kEndProcess) {
            EXPECT_EQ(app.ExitAfterRun, 1);
          }
        }});
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(log_, row.log);
  }
}

}  // namespace
}  // namespace optionstest
