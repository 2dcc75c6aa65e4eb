// The list pane base on a sample page: rows last entry first with their boxes, Add, Edit and
// Delete with the selected row before and after, clicks on and beside a box, the right click's
// flip and popup, double clicks, keys, and an entry dialog refused by the administrator check.
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "platform/win32/text_cp932.h"
#include "shell/http_app.h"

namespace optionstest {
namespace {

using owl::headless::Click;
using owl::headless::ClickRow;
using owl::headless::DoubleClickRow;
using owl::headless::Type;

class ListPaneTest : public FrameworkTest {
 protected:
  // Runs `script` on a shown sample page whose list holds A, B, C (A's box set), then cancels.
  void OnPage(const std::function<void(SamplePage&)>& script) {
    EXPECT_EQ(RunPass([&](shell::httpApp& app) {
                auto* sheet = new TPropertySheet(app.GetMainWindow(), "Options");
                auto* page = new SamplePage(sheet, "A", log_);
                page->storedList = {{{"A", "a"}, 1}, {{"B", "b"}, 0}, {{"C", "c"}, 0}};
                backend_.ScriptModal([&](TWindow&) { script(*page); });
                sheet->Execute();
                delete sheet;
              }),
              0);
  }
  // The next entry dialog: types `text` and presses OK, or Cancel with an empty text.
  void AnswerEntry(const std::string& text) {
    backend_.ScriptModal([text](TWindow& dialog) {
      if (text.empty()) {
        Click(dialog, IDCANCEL);
      } else {
        Type(dialog, kEntryText, text);
        Click(dialog, IDOK);
      }
    });
  }
  static std::string Rows(const SamplePage& page) {
    std::string rows;
    for (int r = 0; r < page.pane->GetItemCount(); ++r) rows += page.pane->GetItemText(r, 0);
    return rows;
  }
  static std::string Entries(const SamplePage& page) {
    std::string entries;
    for (const auto& e : page.working) entries += e.texts[0];
    return entries;
  }
  static int Image(const SamplePage& page, int row) {
    return static_cast<int>(STATEIMAGEMASKTOINDEX(page.pane->GetItemState(row, LVIS_STATEIMAGEMASK)));
  }
  static bool Enabled(const SamplePage& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
};

TEST_F(ListPaneTest, RowsShowTheLastEntryFirstWithTheirBoxes) {
  OnPage([&](SamplePage& page) {
    EXPECT_EQ(Rows(page), "CBA");
    EXPECT_EQ(page.pane->GetItemText(2, 1), "a");
    EXPECT_EQ(Image(page, 0), 1);
    EXPECT_EQ(Image(page, 2), 2);
    const TImageList* boxes = page.pane->GetImageList(TListWindow::State);
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->GetIconId(0), 2001);
    EXPECT_EQ(boxes->GetIconId(1), 2002);
    EXPECT_EQ(page.pane->GetColumn(0).Text, "Name");
    EXPECT_EQ(page.pane->GetColumn(0).Width, 120);
    EXPECT_EQ(page.pane->SelectedRow(), 0);
    EXPECT_TRUE(Enabled(page, kAdd));
    EXPECT_FALSE(Enabled(page, kEdit));
    EXPECT_FALSE(Enabled(page, kDelete));
  });
}

TEST_F(ListPaneTest, AddGoesBelowTheSelectedRowOrToTheBottom) {
  OnPage([&](SamplePage& page) {
    ClickRow(page, kPane, 1);  // B
    AnswerEntry("N");
    Click(page, kAdd);
    EXPECT_EQ(Rows(page), "CBNA");
    EXPECT_EQ(Entries(page), "ANBC");
    EXPECT_EQ(page.pane->SelectedRow(), 2);
    EXPECT_TRUE(page.pane->GetItemState(2, LVIS_SELECTED));
    EXPECT_TRUE(Enabled(page, kEdit));

    // A cancelled Add leaves the selected row selected.
    AnswerEntry("");
    Click(page, kAdd);
    EXPECT_EQ(page.pane->SelectedRow(), 2);
    EXPECT_EQ(Rows(page), "CBNA");

    // No row selected (a click below the rows): the new entry goes to the bottom...
    ClickRow(page, kPane, 6);
    EXPECT_FALSE(Enabled(page, kEdit));
    AnswerEntry("Z");
    Click(page, kAdd);
    EXPECT_EQ(Rows(page), "CBNAZ");
    EXPECT_EQ(Entries(page), "ZANBC");
    EXPECT_EQ(page.pane->SelectedRow(), 4);

    // ...and a cancelled Add then selects the bottom row.
    ClickRow(page, kPane, 7);
    AnswerEntry("");
    Click(page, kAdd);
    EXPECT_EQ(page.pane->SelectedRow(), 4);
    EXPECT_TRUE(Enabled(page, kDelete));
  });
  EXPECT_EQ(log_, (Log{"A setup", "input ok", "input cancel", "input ok", "input cancel"}));
}

TEST_F(ListPaneTest, EditReplacesTheSelectedEntryAndDeleteReselects) {
  OnPage([&](SamplePage& page) {
    ClickRow(page, kPane, 0);
    AnswerEntry("X");
    Click(page, kEdit);
    EXPECT_EQ(Rows(page), "XBA");
    EXPECT_EQ(Entries(page), "ABX");
    EXPECT_TRUE(page.pane->GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED));

    ClickRow(page, kPane, 2);  // the last of three
    Click(page, kDelete);
    EXPECT_EQ(Rows(page), "XB");
    EXPECT_EQ(Entries(page), "BX");
    EXPECT_EQ(page.pane->SelectedRow(), 1);
    EXPECT_TRUE(page.pane->GetItemState(1, LVIS_SELECTED));
    ClickRow(page, kPane, 0);
    Click(page, kDelete);
    EXPECT_EQ(page.pane->SelectedRow(), 0);
    EXPECT_EQ(Rows(page), "B");
    Click(page, kDelete);
    EXPECT_EQ(page.pane->GetItemCount(), 0);
    EXPECT_TRUE(page.working.empty());
    EXPECT_FALSE(Enabled(page, kEdit));
    EXPECT_FALSE(Enabled(page, kDelete));
  });
}

TEST_F(ListPaneTest, APressOnTheBoxFlipsItAndBesideItOnlySelects) {
  OnPage([&](SamplePage& page) {
    const struct {
      int x;
      int image;
    } presses[] = {{16, 1}, {15, 2}, {0, 1}, {20, 1}};
    for (const auto& press : presses) {
      SCOPED_TRACE(press.x);
      ClickRow(page, kPane, 1, press.x);
      EXPECT_EQ(Image(page, 1), press.image);
      EXPECT_EQ(page.working[1].flags, press.image == 2 ? 1u : 0u);
      EXPECT_EQ(page.pane->SelectedRow(), 1);
      EXPECT_TRUE(Enabled(page, kEdit));
      // Beside the box the press selects the row; on it the row comes back unselected.
      EXPECT_EQ(page.pane->GetItemState(1, LVIS_SELECTED) != 0, press.x > options::kBoxRight);
    }
    EXPECT_EQ(Rows(page), "CBA");
    EXPECT_EQ(page.pane->GetItemText(1, 1), "b");
    // The flip is a change of the page.
    EXPECT_TRUE(page.GetSheet()->IsApplyEnabled());
  });
}

TEST_F(ListPaneTest, ARightPressFlipsTheBoxThenOpensThePopupForThePane) {
  OnPage([&](SamplePage& page) {
    backend_.AnswerMenu(options::kCmPaneDelete);
    ClickRow(page, kPane, 0, 10, WM_RBUTTONDOWN);
    backend_.RunPendingWork();
    // C's box was flipped, then C deleted by the popup's command.
    EXPECT_EQ(Rows(page), "BA");
    backend_.AnswerMenu(0);
    ClickRow(page, kPane, 5, 10, WM_RBUTTONDOWN);  // below the rows: Edit and Delete grayed
  });
  const auto menus = backend_.Menus();
  ASSERT_EQ(menus.size(), 2u);
  ASSERT_EQ(menus[0].items.size(), 4u);
  EXPECT_EQ(menus[0].items[0].text, "&Add..");
  EXPECT_EQ(menus[0].items[1].text, "&Edit..");
  EXPECT_EQ(menus[0].items[2].flags, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(menus[0].items[3].text, "&Delete");
  EXPECT_EQ(menus[0].flags & TPM_RIGHTBUTTON, 0u);
  EXPECT_EQ(menus[0].items[1].flags & MF_GRAYED, 0u);
  EXPECT_NE(menus[1].items[1].flags & MF_GRAYED, 0u);
  EXPECT_NE(menus[1].items[3].flags & MF_GRAYED, 0u);
  EXPECT_EQ(menus[1].items[0].flags & MF_GRAYED, 0u);
}

TEST_F(ListPaneTest, ThePopupSpeaksTheInterfacesLanguage) {
  shelltest::Put(shelltest::P("Language\\English"), nullptr, shelltest::Sz("Off"));
  OnPage([&](SamplePage& page) {
    backend_.AnswerMenu(0);
    ClickRow(page, kPane, 0, 20, WM_RBUTTONDOWN);
  });
  const auto menus = backend_.Menus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].items[0].text, cp932::AnsiFromUtf8("追加.."));
  EXPECT_EQ(menus[0].items[1].text, cp932::AnsiFromUtf8("編集.."));
  EXPECT_EQ(menus[0].items[3].text, cp932::AnsiFromUtf8("削除"));
}

TEST_F(ListPaneTest, DoubleClicksEditARowOrAddBelowTheLast) {
  OnPage([&](SamplePage& page) {
    AnswerEntry("Y");
    DoubleClickRow(page, kPane, 1);
    EXPECT_EQ(Rows(page), "CYA");
    EXPECT_TRUE(page.pane->GetItemState(1, LVIS_SELECTED));
    AnswerEntry("Z");
    DoubleClickRow(page, kPane, 4);
    EXPECT_EQ(Rows(page), "CYAZ");
    EXPECT_EQ(Entries(page), "ZAYC");
  });
  EXPECT_EQ(log_, (Log{"A setup", "edit ok", "input ok"}));
}

TEST_F(ListPaneTest, ArrowKeysMoveTheSelectedRowWithinTheRows) {
  OnPage([&](SamplePage& page) {
    ClickRow(page, kPane, 0);
    const struct {
      UINT key;
      int row;
    } keys[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 1}, {VK_UP, 0}, {VK_UP, 0}};
    for (const auto& k : keys) {
      owl::headless::KeyDown(page, kPane, k.key);
      EXPECT_EQ(page.pane->SelectedRow(), k.row);
    }
    // Edit then reaches the row the keys chose.
    AnswerEntry("K");
    owl::headless::KeyDown(page, kPane, VK_DOWN);
    Click(page, kEdit);
    EXPECT_EQ(Rows(page), "CKA");
  });
}

TEST_F(ListPaneTest, AnEntryDialogStaysOpenWhenTheAdministratorCheckRefuses) {
  MakeStoreReadOnly();
  OnPage([&](SamplePage& page) {
    backend_.ScriptModal([](TWindow& dialog) {
      Type(dialog, kEntryText, "N");
      Click(dialog, IDOK);
      EXPECT_TRUE(dialog.IsWindow());
      Click(dialog, IDCANCEL);
    });
    Click(page, kAdd);
    EXPECT_EQ(Rows(page), "CBA");
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"You should be Administrator to change options."}));
}

TEST_F(FrameworkTest, EntryDialogsFollowTheLanguageAlone) {
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              options::WorkingEntry entry;
              for (bool english : {true, false}) {
                SampleDialog dialog(app.GetMainWindow(), english, entry);
                EXPECT_EQ(dialog.GetResourceId(), english ? kEntryDialog : kEntryDialog + 1);
              }
            }),
            0);
}

}  // namespace
}  // namespace optionstest
