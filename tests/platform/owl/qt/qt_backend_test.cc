// The Qt backend driven as a person drives it, on the offscreen platform: a sheet and a dialog
// built from their templates, a click on a row's box, typing and Apply; the frame with its caption,
// menu bar and message bars; boxes asked from a server thread; the loop ended with -1 and run
// again; a quit that meets an open dialog.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/file_dialog.h"
#include "platform/owl/global_hot_key.h"
#include "platform/owl/hot_key_control.h"
#include "platform/owl/list_box.h"
#include "platform/owl/message_box.h"
#include "platform/owl/qt/dialog_units.h"
#include "platform/owl/qt/list_view_widget.h"
#include "platform/owl/qt/tab_rows.h"
#include "platform/owl/tray_icon.h"
#include "platform/win32/os_info.h"
#include "qt_fixture.h"
#include "sample_app.h"

namespace owltest {
namespace {

using owl::qt::ListViewWidget;

class QtBackendTest : public QtOwlTest {
 protected:
  // Work that drives a modal window or the loop: when an assertion stops it early, the quit it
  // posts ends what it left open, so that a failing test fails rather than hangs.
  static std::function<void()> Guarded(std::function<void()> body) {
    return [body] {
      body();
      if (::testing::Test::HasFatalFailure()) PostQuitMessage(0);
    };
  }
  // The shown top-level widget whose object name is `name`, null when none.
  static QWidget* ShownWindow(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == name && widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // The state image of a pane's row, 1 cleared, 2 set.
  static UINT Box(const TListWindow& pane, int row) {
    return STATEIMAGEMASKTOINDEX(pane.GetItemState(row, LVIS_STATEIMAGEMASK));
  }
};

TEST_F(QtBackendTest, SheetAndDialogFromTemplatesTakeABoxClickTypingAndApply) {
  Log log;
  SampleSheet s(log);
  std::unique_ptr<TPropertySheet> owner(s.sheet);
  backend_->Post(Guarded([&] {
    QWidget* sheet = qt().WidgetOf(s.sheet);
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->findChild<QTabWidget*>("sheet-tabs")->count(), 3);
    auto* pane = dynamic_cast<ListViewWidget*>(qt().WidgetOf(s.general->pane));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->topLevelItemCount(), 3);

    // Rows are measured below the header, which stays the backend's: row 0 starts at 0 and its
    // box spans x 0-15, as the pane's "x <= 15" expects.
    EXPECT_FALSE(pane->header()->isHidden());
    TRect box;
    ASSERT_TRUE(s.general->pane->GetItemRect(0, &box, TListWindow::Icon));
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 16);
    EXPECT_EQ(box.top, 0);
    const QPoint onBox(8, box.top + box.Height() / 2);
    const QRect boxPixels(0, box.top, 16, box.Height());

    // The top row is the last entry, C, with a cleared box; a click on the box flips it, and
    // the picture with it. A click on the row's text selects it and leaves the box alone.
    EXPECT_EQ(s.general->pane->GetItemText(0, 0), "C");
    EXPECT_EQ(Box(*s.general->pane, 0), 1u);
    const QImage cleared = pane->viewport()->grab().toImage().copy(boxPixels);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, onBox);
    EXPECT_EQ(Box(*s.general->pane, 0), 2u);
    EXPECT_EQ(s.general->pane->GetItemText(0, 0), "C");
    EXPECT_NE(pane->viewport()->grab().toImage().copy(boxPixels), cleared);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, onBox.y()));
    EXPECT_EQ(Box(*s.general->pane, 0), 2u);
    EXPECT_TRUE(s.general->pane->GetItemState(0, LVIS_SELECTED));

    // Typing marks the page changed, which lights Apply; Apply reaches the page.
    auto* apply = sheet->findChild<QPushButton*>("sheet-apply");
    EXPECT_FALSE(apply->isEnabled());
    QTest::keyClicks(sheet->findChild<QLineEdit*>("control-101"), "x");
    EXPECT_EQ(s.general->GetDlgItemText(kEdit), "x");
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_FALSE(apply->isEnabled());

    // Add opens the entry dialog from its template, modal over the sheet: its controls sit where
    // the dialog units put them; OK refuses an empty edit; Enter presses the default button.
    backend_->Post(Guarded([&] {
      QWidget* dialog = ShownWindow("dialog-9200");
      ASSERT_NE(dialog, nullptr);
      const owl::qt::BaseUnits units = owl::qt::BaseUnitsOf(dialog->font());
      EXPECT_EQ(dialog->size(), owl::qt::DialogSize(units, 160, 60));
      auto* edit = dialog->findChild<QLineEdit*>("control-101");
      EXPECT_EQ(edit->geometry(), owl::qt::DialogRect(units, 4, 4, 100, 12));
      QTest::mouseClick(dialog->findChild<QPushButton*>("control-1"), Qt::LeftButton);
      QTest::keyClicks(edit, "new");
      QTest::keyClick(edit, Qt::Key_Return);
    }));
    QTest::mouseClick(sheet->findChild<QPushButton*>("control-109"), Qt::LeftButton);
    EXPECT_EQ(s.general->pane->GetItemCount(), 4);
    EXPECT_EQ(pane->topLevelItemCount(), 4);
    EXPECT_EQ(pane->topLevelItem(0)->text(0), "new");

    QTest::mouseClick(sheet->findChild<QPushButton*>("sheet-ok"), Qt::LeftButton);
  }));
  EXPECT_EQ(s.sheet->Execute(), IDOK);
  EXPECT_EQ(log, (Log{"setup General", "flip row 0", "apply General", "entry refused", "added new", "apply General"}));
  EXPECT_FALSE(s.sheet->IsWindow());
  EXPECT_EQ(qt().WidgetOf(s.sheet), nullptr);
}

// A sheet's tabs that one row cannot hold stand in rows within the pages' width: none hidden or
// overlapping, each row of several filling the width, the chosen tab's row next to the page; a
// press chooses a tab, and Ctrl+Tab turns the pages from anywhere in the sheet.
TEST_F(QtBackendTest, SheetTabsStandInRowsWithTheChosenRowNextToThePage) {
  QWidget sheet;
  auto* layout = new QVBoxLayout(&sheet);
  auto* tabs = new QTabWidget();
  for (const char* name : {"General", "Aliases", "Appearance/Index", "File Types", "Content Negotiation",
                           "UserAuthorization", "AccessControl", "Log", "Virtual Host", "Service"}) {
    auto* page = new QWidget();
    page->setMinimumSize(300, 200);
    tabs->addTab(page, QString::fromLatin1(name));
  }
  auto* rows = new owl::qt::TabRows(tabs, &sheet);
  layout->addWidget(rows);
  layout->addWidget(tabs);
  sheet.show();
  QApplication::processEvents();
  ASSERT_GT(rows->RowCount(), 1);
  auto check = [&](int chosen) {
    SCOPED_TRACE(chosen);
    int bottom = 0;
    for (int i = 0; i < tabs->count(); ++i) {
      const QRect tab = rows->TabRect(i);
      EXPECT_FALSE(tab.isEmpty());
      EXPECT_TRUE(rows->rect().contains(tab)) << i;
      EXPECT_GE(tab.width(), rows->fontMetrics().horizontalAdvance(tabs->tabText(i))) << i;
      for (int j = 0; j < i; ++j) EXPECT_FALSE(tab.intersects(rows->TabRect(j))) << i << " " << j;
      bottom = std::max(bottom, tab.bottom());
    }
    EXPECT_EQ(rows->TabRect(chosen).bottom(), bottom);
    EXPECT_EQ(rows->TabRect(chosen).bottom(), rows->rect().bottom());
  };
  check(0);
  QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, rows->TabRect(9).center());
  EXPECT_EQ(tabs->currentIndex(), 9);
  check(9);
  // The rows of several reach the right edge.
  EXPECT_EQ(rows->TabRect(9).right(), rows->rect().right());
  tabs->widget(9)->setFocus();
  QTest::keyClick(tabs->widget(9), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(QtBackendTest, ControlsHandAPersonsInputToTheModelAndShowWhatItKept) {
  Log log;
  LoggingDialog dialog(nullptr, kControlsDialog, log);
  backend_->Post(Guarded([&] {
    QWidget* shown = ShownWindow("dialog-9300");
    ASSERT_NE(shown, nullptr);
    // A radio button checks itself and clears its group; clicked again it stays checked, where
    // Qt alone would have cleared it.
    auto* two = shown->findChild<QRadioButton*>("control-105");
    dialog.CheckRadioButton(kRadio1, kRadio3, kRadio1);
    for (int click = 0; click < 2; ++click) QTest::mouseClick(two, Qt::LeftButton);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kRadio2), BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kRadio1), BST_UNCHECKED);
    EXPECT_TRUE(two->isChecked());
    EXPECT_FALSE(shown->findChild<QRadioButton*>("control-104")->isChecked());

    EXPECT_EQ(shown->findChild<QLineEdit*>("control-102")->echoMode(), QLineEdit::Password);
    // Typing past the edit's limit: the model keeps what fits and the edit shows that.
    dynamic_cast<TEdit*>(dialog.GetDlgItem(kEdit))->LimitText(3);
    auto* edit = shown->findChild<QLineEdit*>("control-101");
    QTest::keyClicks(edit, "abcd");
    EXPECT_EQ(dialog.GetDlgItemText(kEdit), "abc");
    EXPECT_EQ(edit->text(), "abc");
    // Lines typed into a multi-line edit reach the model with CR LF.
    auto* lines = shown->findChild<QPlainTextEdit*>("control-111");
    QTest::keyClicks(lines, "a");
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, "b");
    EXPECT_EQ(dialog.GetDlgItemText(kMultiLine), "a\r\nb");

    // A sorted drop-down list: the person's choice reaches the model as a selection.
    auto* drop = dynamic_cast<TComboBox*>(dialog.GetDlgItem(kDropList));
    for (const char* item : {"pear", "apple", "fig"}) drop->AddString(item);
    auto* dropWidget = shown->findChild<QComboBox*>("control-114");
    ASSERT_EQ(dropWidget->count(), 3);
    EXPECT_EQ(dropWidget->itemText(0), "apple");
    drop->SetSelIndex(0);
    QTest::keyClick(dropWidget, Qt::Key_Down);
    EXPECT_EQ(drop->GetSelIndex(), 1);
    EXPECT_EQ(dialog.GetDlgItemText(kDropList), "fig");

    // An extended list box: a click selects one item, Ctrl+click adds another.
    auto* box = dynamic_cast<TListBox*>(dialog.GetDlgItem(kListBox));
    for (const char* item : {"one", "two", "three"}) box->AddString(item);
    auto* boxWidget = shown->findChild<QListWidget*>("control-112");
    QTest::mouseClick(boxWidget->viewport(), Qt::LeftButton, Qt::NoModifier, boxWidget->visualItemRect(boxWidget->item(0)).center());
    QTest::mouseClick(boxWidget->viewport(), Qt::LeftButton, Qt::ControlModifier, boxWidget->visualItemRect(boxWidget->item(2)).center());
    EXPECT_EQ(box->GetSelIndexes(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(boxWidget->item(0)->isSelected() && !boxWidget->item(1)->isSelected() && boxWidget->item(2)->isSelected());

    // The hot-key control takes the key with its modifiers, in the Windows form.
    auto* hotKey = shown->findChild<QLineEdit*>("control-113");
    QTest::keyClick(hotKey, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(dynamic_cast<THotKey*>(dialog.GetDlgItem(kHotKey))->GetHotKey(), 0x0648);
    EXPECT_EQ(hotKey->text(), "Ctrl + Alt + H");

    QTest::keyClick(shown, Qt::Key_Escape);
  }));
  EXPECT_EQ(dialog.Execute(), IDCANCEL);
  EXPECT_NE(std::find(log.begin(), log.end(), "BN_CLICKED 105"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "EN_MAXTEXT 101"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "CBN_SELCHANGE 114"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "LBN_SELCHANGE 112"), log.end());
}

TEST_F(QtBackendTest, FileOpenDialogShowsTheFilterAndFolderAndGivesTheChosenFile) {
  char folder[] = "/tmp/owl-qt-files-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/access.acc";
  std::fclose(std::fopen(file.c_str(), "w"));
  TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "Log Files (*.acc)|*.acc|", nullptr, folder);
  QStringList filters;
  QString shownFolder;
  backend_->Post(Guarded([&] {
    QFileDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QFileDialog*>(widget); d && d->isVisible()) dialog = d;
    }
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    shownFolder = dialog->directory().absolutePath();
    dialog->selectFile(QString::fromStdString(file));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, protected in Qt 6
  }));
  EXPECT_EQ(TFileOpenDialog(nullptr, data).Execute(), IDOK);
  EXPECT_EQ(data.FileName, file);
  EXPECT_EQ(filters, QStringList{"Log Files (*.acc)"});
  EXPECT_EQ(shownFolder, QString::fromStdString(folder));
  std::remove(file.c_str());
  rmdir(folder);
}

TEST_F(QtBackendTest, FrameShowsItsCaptionMenuAndBarsAndTheLoopRunsAgainAfterMinusOne) {
  Log log;
  {
    SampleApp app(log);
    app.onStart = [&](SampleApp& a) {
      a.Post(Guarded([&] {
        auto* frame = dynamic_cast<QMainWindow*>(qt().WidgetOf(a.frame));
        ASSERT_TRUE(frame && frame->isVisible());
        // Captions and bar texts set on a server thread arrive in order; Japanese included.
        std::thread([&] {
          a.frame->SetCaption("Ready, waiting");
          a.statusBar->SetText("\xE6\x97\xA5\xE6\x9C\xAC");
          a.frame->SetCaption("Ready");
        }).join();
        a.Post(Guarded([&, frame] {
          EXPECT_EQ(frame->windowTitle(), "Ready");
          EXPECT_EQ(static_cast<QLabel*>(qt().WidgetOf(a.statusBar))->text(), QString::fromUtf8("日本"));
          // The client fills the frame; the bars follow below it in the order they were inserted.
          auto* layout = static_cast<QVBoxLayout*>(frame->centralWidget()->layout());
          ASSERT_EQ(layout->count(), 3);
          EXPECT_EQ(layout->itemAt(0)->widget(), qt().WidgetOf(a.client));
          EXPECT_EQ(layout->itemAt(1)->widget(), qt().WidgetOf(a.statusBar));
          EXPECT_EQ(layout->itemAt(2)->widget(), qt().WidgetOf(a.lookupBar));
          EXPECT_FALSE(frame->windowIcon().isNull());
          // The menu bar: a grayed item cannot be chosen; a chosen one reaches the application.
          QList<QAction*> actions = frame->menuBar()->findChildren<QAction*>();
          QAction *save = nullptr, *about = nullptr;
          for (QAction* action : actions) {
            if (action->data().toUInt() == 24333) save = action;
            if (action->data().toUInt() == kCmAbout) about = action;
          }
          ASSERT_TRUE(save && about);
          EXPECT_FALSE(save->isEnabled());
          about->trigger();
          // Offscreen there is no tray host and no global key grab: both are refused.
          NOTIFYICONDATA icon{};
          icon.hWnd = a.client;
          icon.uID = 1001;
          icon.uFlags = NIF_ICON | NIF_TIP;
          EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &icon));
          EXPECT_FALSE(RegisterHotKey(a.client, 1, MOD_CONTROL | MOD_ALT, 'H'));
          a.Post([] { PostQuitMessage(-1); });
        }));
      }));
    };
    EXPECT_EQ(app.Run(), -1);
  }
  EXPECT_EQ(log, (Log{"app about"}));

  // The next pass: a new application runs the loop again on the same backend. Timers tick, and
  // work that eight threads post while the loop runs it arrives in each thread's order; the quit
  // that the last of them posts comes after all of it.
  SampleApp second(log);
  std::vector<std::vector<int>> seen(8);
  std::vector<std::thread> threads;
  std::atomic<int> posting{8};
  second.onStart = [&](SampleApp& a) {
    a.client->SetTimer(7, 10);
    a.client->onTimer = [&](UINT id) {
      a.client->KillTimer(id);
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < 1000; ++i) a.Post([&, t, i] { seen[t].push_back(i); });
          if (--posting == 0) PostQuitMessage(0);
        });
      }
    };
  };
  EXPECT_EQ(second.Run(), 0);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(log, (Log{"app about", "timer 7"}));
  for (const std::vector<int>& each : seen) {
    ASSERT_EQ(each.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(each[i], i);
  }
}

// The box's buttons are the system's: in its language, whatever the program's texts.
TEST_F(QtBackendTest, ABoxFromAServerThreadShowsOnTheUiThreadInWindowsOrderAndAnswersTheClick) {
  struct Case {
    bool japanese;
    QStringList buttons;
    QString defaultButton;
  } cases[] = {
      {false, {"&Yes", "&No", "Cancel"}, "&No"},
      {true, {"はい(&Y)", "いいえ(&N)", "キャンセル"}, "いいえ(&N)"},
  };
  for (const Case& c : cases) {
    win32::SetJapaneseSystemForTest(c.japanese);
    Log log;
    SampleApp app(log);
    int answer = 0;
    std::thread server;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    app.onStart = [&](SampleApp& a) {
      server = std::thread([&] {
        answer = MessageBox(nullptr, "Close this?", "Warning", MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
        PostQuitMessage(-1);
      });
      // The box runs a loop of its own, in which the timer still ticks: it answers the box.
      a.client->SetTimer(3, 10);
      a.client->onTimer = [&, ticks = 0](UINT id) mutable {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (auto* b = qobject_cast<QMessageBox*>(widget); b && b->isVisible()) box = b;
        }
        if (box == nullptr) {
          // A box that never shows fails the test; the quit then ends the box's loop too.
          if (++ticks == 3000) {
            ADD_FAILURE() << "no box was shown";
            PostQuitMessage(-1);
          }
          return;
        }
        a.client->KillTimer(id);
        EXPECT_EQ(box->text(), "Close this?");
        icon = box->icon();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        defaultButton = box->defaultButton()->text();
        QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
      };
    };
    EXPECT_EQ(app.Run(), -1);
    server.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(defaultButton, c.defaultButton);
  }
  win32::SetJapaneseSystemForTest(std::nullopt);
}

TEST_F(QtBackendTest, AQuitEndsAnOpenDialogAsCancelledBeforeTheLoop) {
  Log log;
  SampleApp app(log);
  int result = 0;
  app.onStart = [&](SampleApp& a) {
    a.Post([&] {
      EntryDialog entry(a.frame, log);
      a.Post([] { PostQuitMessage(5); });
      result = entry.Execute();
      EXPECT_EQ(ShownWindow("dialog-9200"), nullptr);
    });
  };
  EXPECT_EQ(app.Run(), 5);
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
}  // namespace owltest
