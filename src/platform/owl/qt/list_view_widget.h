// The report-view list (TListWindow) as a tree widget of top-level rows. The first column of a
// list with state images begins with the row's image (its check box), drawn here at x 0-15 of the
// row. The rectangles ItemRect gives and the points the hooks report share one frame, the
// viewport's: rows start under the header, whose height never reaches the model, and the state
// image spans x 0-15 there, as the model's hit test and the pages' "x <= 15" expect. Qt's own
// selection, editing and context menu are off: the model decides and the widget shows it. The
// cells' texts are copied; a row's selection, focus and state image are read from the model when
// the row is painted (a row comes in before its state is set, without a change after it).
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QTreeWidget>
#include <cstdint>
#include <functional>

#include "platform/owl/list_window.h"

namespace owl::qt {

class ListViewWidget : public QTreeWidget {
 public:
  // `serial`: the list's window (owl::detail::FindWindow), read while painting.
  ListViewWidget(std::uint64_t serial, QWidget* parent);
  const TListWindow* List() const;

  std::function<void(UINT msg, QPoint point, UINT mouseKeys)> onMouse;
  std::function<void(UINT vk)> onKey;

  void SetColumns(const TListWindow& list);
  void InsertRow(const TListWindow& list, int row);
  void RemoveRow(int row);
  void SetRow(const TListWindow& list, int row);
  void SetRows(const TListWindow& list);
  void SetColors(const TListWindow& list);
  void SetImages(const TListWindow& list);  // whether state images show
  void ShowStates() { viewport()->update(); }
  TRect ItemRect(int row, int part) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::uint64_t serial_;
  bool stateImages_ = false;
};

}  // namespace owl::qt
