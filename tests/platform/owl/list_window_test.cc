// A list pane with check boxes, driven by clicks and keys: the box flips on a click at x <= 15
// only, the row under the click becomes the selected one, the popup's commands reach the pane
// and nobody else, and the arrow keys move the selection.
#include <memory>

#include "owl_fixture.h"
#include "platform/owl/application.h"
#include "platform/owl/headless/ui_driver.h"
#include "sample_ui.h"

namespace owltest {
namespace {

using namespace owl::headless;

// An application whose own command 24331 must never see the pane's popup command of that id.
class AppWithClashingCommand : public TApplication {
 public:
  explicit AppWithClashingCommand(Log& log) : TApplication("sample"), log_(log) {}
  void CmCacheOnly() { log_.push_back("app 24331"); }
  DECLARE_RESPONSE_TABLE(AppWithClashingCommand);

 private:
  Log& log_;
};

DEFINE_RESPONSE_TABLE1(AppWithClashingCommand, TApplication)
  EV_COMMAND(kCmAdd, CmCacheOnly),
END_RESPONSE_TABLE;

class ListWindowTest : public OwlTest {
 protected:
  ListWindowTest() : app_(log_), sheet_(log_) {
    sheet_.sheet->Create();  // modeless: the first page is made and shown
    sheet_.sheet->ShowWindow(SW_SHOW);
    log_.clear();
  }
  ~ListWindowTest() override { delete sheet_.sheet; }

  SamplePane& pane() { return *sheet_.general->pane; }
  UINT Box(int row) { return STATEIMAGEMASKTOINDEX(pane().GetItemState(row, LVIS_STATEIMAGEMASK)); }

  Log log_;
  AppWithClashingCommand app_;
  SampleSheet sheet_;
};

TEST_F(ListWindowTest, RowsShowTheLastEntryFirstAndABoxClickFlipsOnlyAtXUpTo15) {
  ASSERT_EQ(pane().GetItemCount(), 3);
  EXPECT_EQ(pane().GetItemText(0, 0), "C");
  EXPECT_EQ(pane().GetItemText(2, 0), "A");
  EXPECT_EQ(pane().GetItemText(2, 1), "a");
  struct Case {
    int x;
    bool flips;
  } cases[] = {{0, true}, {15, true}, {16, false}, {40, false}};
  for (const Case& c : cases) {
    UINT before = Box(2);
    log_.clear();
    ASSERT_TRUE(ClickRow(*sheet_.general, kPane, 2, c.x));
    EXPECT_EQ(Box(2), c.flips ? 3 - before : before) << "x = " << c.x;
    EXPECT_EQ(log_, c.flips ? Log{"flip row 2"} : Log{}) << "x = " << c.x;
    EXPECT_EQ(pane().SelectedRow(), 2);
    EXPECT_EQ(pane().GetItemText(2, 1), "a");  // the other columns come back with the row
  }
  EXPECT_TRUE(pane().HasFocus());
}

TEST_F(ListWindowTest, RightClickOpensThePopupWhoseCommandsReachOnlyThePane) {
  backend_.AnswerMenu(kCmAdd);
  ASSERT_TRUE(ClickRow(*sheet_.general, kPane, 1, 4, WM_RBUTTONDOWN));
  backend_.RunPendingWork();  // the chosen command is posted, as Win32 posts it
  EXPECT_EQ(log_, (Log{"flip row 1", "pane add"}));  // a right click on a box flips it too
  ASSERT_EQ(backend_.Menus().size(), 1u);
  owl::headless::MenuRecord menu = backend_.Menus()[0];
  EXPECT_EQ(menu.owner, &pane());
  ASSERT_EQ(menu.items.size(), 4u);
  EXPECT_EQ(menu.items[1].flags & MF_GRAYED, 0u);
  EXPECT_EQ(menu.items[2].flags, MF_SEPARATOR);

  // Below the rows Edit and Delete are grayed, and choosing a grayed item sends nothing.
  log_.clear();
  backend_.AnswerMenu(kCmEdit);
  ASSERT_TRUE(ClickRow(*sheet_.general, kPane, 5, 40, WM_RBUTTONDOWN));
  backend_.RunPendingWork();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(backend_.Menus()[1].items[1].flags & MF_GRAYED, MF_GRAYED);
}

TEST_F(ListWindowTest, ClicksBelowTheRowsClearTheSelectionAndArrowKeysMoveIt) {
  ASSERT_TRUE(ClickRow(*sheet_.general, kPane, 0));
  ASSERT_TRUE(KeyDown(*sheet_.general, kPane, VK_DOWN));
  ASSERT_TRUE(KeyDown(*sheet_.general, kPane, VK_DOWN));
  ASSERT_TRUE(KeyDown(*sheet_.general, kPane, VK_DOWN));  // stays on the last row
  EXPECT_EQ(pane().GetNextItem(-1, LVNI_SELECTED | LVNI_FOCUSED), 2);
  EXPECT_EQ(pane().GetSelectedCount(), 1);
  ASSERT_TRUE(KeyDown(*sheet_.general, kPane, VK_UP));
  EXPECT_EQ(pane().GetNextItem(-1, LVNI_SELECTED), 1);

  ASSERT_TRUE(ClickRow(*sheet_.general, kPane, 3));
  EXPECT_EQ(pane().GetSelectedCount(), 0);
  EXPECT_EQ(pane().SelectedRow(), 3);  // the pane's own row number may lie past the last row

  log_.clear();
  ASSERT_TRUE(DoubleClickRow(*sheet_.general, kPane, 1));
  EXPECT_EQ(log_, (Log{"double click row 1"}));
  EXPECT_EQ(pane().GetNextItem(-1, LVNI_SELECTED), 1);
}

}  // namespace
}  // namespace owltest
