// The property sheet driven by a script as a person would drive it: pages made on first show,
// the Apply chain over the shown pages, refusals, the sheet's buttons, the sheet's services called
// from a page's setup, and a modal entry dialog opened from a page.
#include <memory>

#include "owl_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "sample_ui.h"

namespace owltest {
namespace {

using owl::headless::Click;
using owl::headless::Type;

class PropertySheetTest : public OwlTest {};

TEST_F(PropertySheetTest, PagesAreMadeOnFirstShowAndOkAppliesTheShownPagesInPageOrder) {
  struct Case {
    std::vector<int> tabs;
    Log expected;
  } cases[] = {
      {{}, {"setup General", "apply General"}},
      {{2, 1, 2},
       {"setup General", "setup Log", "setup Aliases", "apply General", "apply Aliases", "apply Log"}},
  };
  for (const Case& c : cases) {
    Log log;
    SampleSheet s(log);
    std::unique_ptr<TPropertySheet> owner(s.sheet);
    backend_.ScriptModal([&](TWindow&) {
      for (int tab : c.tabs) ASSERT_TRUE(s.sheet->UserSelectTab(tab));
      ASSERT_TRUE(s.sheet->UserPressButton(PSBTN_OK));
    });
    EXPECT_EQ(s.sheet->Execute(), IDOK);
    EXPECT_EQ(log, c.expected) << "tabs visited: " << c.tabs.size();
    EXPECT_FALSE(s.sheet->IsWindow());
    EXPECT_FALSE(s.logPage->IsWindow());
  }
}

TEST_F(PropertySheetTest, APageThatRefusesApplyKeepsTheSheetOpen) {
  struct Case {
    int answer;
    int shownAfter;  // page shown after the refusal (page 0 was shown when OK was pressed)
    bool fixThenOk;
  } cases[] = {
      {PSNRET_INVALID, 1, false},
      {PSNRET_INVALID_NOCHANGEPAGE, 0, false},
      {PSNRET_INVALID_NOCHANGEPAGE, 0, true},
  };
  for (const Case& c : cases) {
    Log log;
    SampleSheet s(log);
    std::unique_ptr<TPropertySheet> owner(s.sheet);
    s.aliases->answer = c.answer;
    backend_.ScriptModal([&](TWindow&) {
      s.sheet->UserSelectTab(1);
      s.sheet->UserSelectTab(2);
      s.sheet->UserSelectTab(0);
      log.clear();
      s.sheet->UserPressButton(PSBTN_OK);
      // The chain stopped at the refusing page: the Log page was not asked.
      EXPECT_EQ(log, (Log{"apply General", "apply Aliases"}));
      EXPECT_EQ(s.sheet->GetActivePageIndex(), c.shownAfter);
      log.clear();
      if (c.fixThenOk) {
        s.aliases->answer = PSNRET_NOERROR;
        s.sheet->UserPressButton(PSBTN_OK);
        EXPECT_EQ(log, (Log{"apply General", "apply Aliases", "apply Log"}));
      } else {
        s.sheet->UserPressButton(PSBTN_CANCEL);
        EXPECT_TRUE(log.empty());
      }
    });
    // Had the refused OK closed the sheet, Cancel could not have changed its result.
    EXPECT_EQ(s.sheet->Execute(), c.fixThenOk ? IDOK : IDCANCEL) << c.answer;
  }
}

TEST_F(PropertySheetTest, ChangesLightApplyAndCancelToCloseDisablesCancel) {
  Log log;
  SampleSheet s(log);
  std::unique_ptr<TPropertySheet> owner(s.sheet);
  s.general->cancelToCloseOnApply = true;
  backend_.ScriptModal([&](TWindow&) {
    EXPECT_FALSE(s.sheet->IsApplyEnabled());
    EXPECT_FALSE(s.sheet->UserPressButton(PSBTN_APPLYNOW));
    ASSERT_TRUE(Type(*s.general, kEdit, "x"));  // EN_CHANGE -> SetChanged
    EXPECT_TRUE(s.sheet->IsApplyEnabled());
    EXPECT_TRUE(s.sheet->UserPressButton(PSBTN_APPLYNOW));
    EXPECT_FALSE(s.sheet->IsApplyEnabled());
    EXPECT_TRUE(s.sheet->IsCancelToClose());
    EXPECT_FALSE(s.sheet->UserPressButton(PSBTN_CANCEL));  // disabled now
    ASSERT_TRUE(Click(*s.general, kCheck));
    EXPECT_TRUE(s.sheet->IsApplyEnabled());
    s.sheet->PageUnchanged(*s.general);
    EXPECT_FALSE(s.sheet->IsApplyEnabled());
    s.sheet->UserPressButton(PSBTN_OK);
  });
  EXPECT_EQ(s.sheet->Execute(), IDOK);
  EXPECT_EQ(log, (Log{"setup General", "apply General", "apply General"}));
}

TEST_F(PropertySheetTest, PressButtonActsAfterTheHandlerThatPressedIt) {
  Log log;
  SampleSheet s(log);
  std::unique_ptr<TPropertySheet> owner(s.sheet);
  backend_.ScriptModal([&](TWindow&) {
    ASSERT_TRUE(Click(*s.general, kApplyNow));  // PageUnchanged, PressButton(PSBTN_OK)
    EXPECT_EQ(log.back(), "apply-now handler done");
  });
  EXPECT_EQ(s.sheet->Execute(), IDOK);
  EXPECT_EQ(log, (Log{"setup General", "apply-now handler done", "apply General"}));
}

TEST_F(PropertySheetTest, SheetServicesWorkFromInsideAPageSetup) {
  struct Case {
    const char* what;
    std::function<void(SamplePage&)> onSetup;
    Log expected;
    int result;
  } cases[] = {
      {"SelectPage",
       [](SamplePage& p) {
         p.GetSheet()->SelectPage(2);
         p.GetSheet()->SelectPage(1);
         p.GetSheet()->SelectPage(0);
       },
       {"setup General", "setup Log", "setup Aliases", "apply General", "apply Aliases", "apply Log"}, IDOK},
      {"PageChanged", [](SamplePage& p) { p.SetChanged(); }, {"setup General", "apply General"}, IDOK},
      {"CancelToClose", [](SamplePage& p) { p.GetSheet()->CancelToClose(); }, {"setup General", "apply General"}, IDOK},
      {"PressButton", [](SamplePage& p) { p.GetSheet()->PressButton(PSBTN_CANCEL); }, {"setup General"}, IDCANCEL},
  };
  for (const Case& c : cases) {
    Log log;
    SampleSheet s(log);
    std::unique_ptr<TPropertySheet> owner(s.sheet);
    s.general->onSetup = c.onSetup;
    backend_.ScriptModal([&](TWindow&) {
      EXPECT_EQ(s.sheet->GetActivePageIndex(), 0) << c.what;
      EXPECT_TRUE(s.general->IsWindowVisible()) << c.what;
      EXPECT_EQ(s.sheet->IsApplyEnabled(), std::string(c.what) == "PageChanged") << c.what;
      EXPECT_EQ(s.sheet->IsCancelEnabled(), std::string(c.what) != "CancelToClose") << c.what;
      // PressButton was posted from the setup: it runs once the script lets the loop go on.
      if (std::string(c.what) != "PressButton") s.sheet->UserPressButton(PSBTN_OK);
    });
    EXPECT_EQ(s.sheet->Execute(), c.result) << c.what;
    EXPECT_EQ(log, c.expected) << c.what;
  }
}

TEST_F(PropertySheetTest, AnEntryDialogFromAPageRefusesAnEmptyOkAndThenAdds) {
  Log log;
  SampleSheet s(log);
  std::unique_ptr<TPropertySheet> owner(s.sheet);
  backend_.ScriptModal([&](TWindow&) { ASSERT_TRUE(Click(*s.general, kAddButton)); s.sheet->UserPressButton(PSBTN_OK); });
  backend_.ScriptModal([&](TWindow& entry) {
    EXPECT_FALSE(s.general->AcceptsUserInput());  // the sheet is disabled under its entry dialog
    Click(entry, IDOK);
    EXPECT_EQ(log.back(), "entry refused");
    Type(entry, kEdit, "D");
    Click(entry, IDOK);
  });
  EXPECT_EQ(s.sheet->Execute(), IDOK);
  EXPECT_EQ(log, (Log{"setup General", "entry refused", "added D", "apply General"}));
  EXPECT_EQ(s.general->pane->GetItemText(0, 0), "D");
  ASSERT_EQ(backend_.Dialogs().size(), 2u);
  EXPECT_EQ(backend_.Dialogs()[1].resourceId, kEntryDialog);
}

TEST_F(PropertySheetTest, DeletingTheSheetWhileItRunsEndsItAsCancelled) {
  Log log;
  SampleSheet s(log);
  backend_.ScriptModal([&](TWindow&) {
    s.sheet->UserSelectTab(1);
    delete s.sheet;  // what a launcher does when it replaces an open sheet
  });
  EXPECT_EQ(s.sheet->Execute(), IDCANCEL);
}

}  // namespace
}  // namespace owltest
