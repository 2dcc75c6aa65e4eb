// A property sheet's tabs in rows, as a Windows sheet shows them when one row cannot hold them:
// Qt's tab bar has a single row with scroll buttons, which hides tabs. The rows stand in for the
// tab widget's own bar (hidden): they fill the width of the pages, each row of several is
// stretched to that width, and the row of the chosen tab lies next to the page. A press on a
// tab chooses it in the tab widget; Sync shows the tab widget's tabs and its current one.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QPointer>
#include <QTabWidget>
#include <QWidget>
#include <vector>

namespace owl::qt {

class TabRows : public QWidget {
 public:
  explicit TabRows(QTabWidget* tabs, QWidget* parent);

  void Sync();
  int RowCount() const { return static_cast<int>(Rows(width()).size()); }
  QRect TabRect(int index) const;  // where the tab lies now; empty for no such tab

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }

 private:
  QSize TabSize(int index) const;
  int RowHeight() const;
  // The tabs' indexes row by row, top to bottom, for `width`: the chosen tab's row last.
  std::vector<std::vector<int>> Rows(int width) const;
  // Each tab's rectangle for `width`.
  std::vector<QRect> Rects(int width) const;
  int PagesWidth() const;

  QPointer<QTabWidget> tabs_;
};

}  // namespace owl::qt
