// The list view widget: rows copied from the model, the painter of states and state images, and
// the geometry.
#include "platform/owl/qt/list_view_widget.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/owl/qt/dialog_units.h"
#include "platform/owl/qt/icon_images.h"
#include "platform/owl/qt/qt_text.h"
#include "platform/owl/qt/widgets.h"
#include "platform/owl/window_registry.h"

namespace owl::qt {
namespace {

// Keeps the rows of a tree widget in step with a TListWindow. The setters copy headings, widths,
// texts and colours from the list passed in, while RowPainter looks the list up again by its
// serial to read selection, focus and state image at paint time. Input goes the other way: mouse
// and key events become Windows messages and key codes for onMouse and onKey, and the widget
// changes nothing by itself. The painter, the size hint and ItemRect share stateImages_, so that
// drawing and reported rectangles agree on the 16 pixels before the label.
constexpr int kStateImageWidth = 16;

// A COLORREF has red in its low byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ColorOf(COLORREF color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

Qt::Alignment AlignmentOf(int format) {
  return (format == LVCFMT_RIGHT ? Qt::AlignRight : format == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
         Qt::AlignVCenter;
}

// Paints a cell with the row's selection and focus as the model holds them, and the first
// column's state image at the row's left edge.
class RowPainter : public QStyledItemDelegate {
 public:
  // The flag is held by reference, so a later SetImages reaches the painter without a new
  // delegate. The const_cast only serves to make the list the QObject parent, which deletes the
  // delegate.
  RowPainter(const ListViewWidget& list, const bool& stateImages)
      : QStyledItemDelegate(const_cast<ListViewWidget*>(&list)), list_(list), stateImages_(stateImages) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TListWindow* model = list_.List();
    const int row = index.row();
    // Without a model (the window is gone) the row is painted plain.
    const UINT state = model ? model->GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK) : 0;
    QStyleOptionViewItem cell(option);
    // Qt's own flags are cleared first, so that only the model's state shows.
    cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (state & LVIS_SELECTED) cell.state |= QStyle::State_Selected;
    if ((state & LVIS_FOCUSED) && list_.hasFocus()) cell.state |= QStyle::State_HasFocus;
    if (index.column() != 0 || !stateImages_) {
      QStyledItemDelegate::paint(painter, cell, index);
      return;
    }
    // The cell moves right to make room; `option` keeps the old left edge, where the picture goes.
    cell.rect.setLeft(option.rect.left() + kStateImageWidth);
    QStyledItemDelegate::paint(painter, cell, index);
    const TImageList* images = model ? model->GetImageList(TListWindow::State) : nullptr;
    // The image number sits in bits 12 to 15 and counts from 1: a state of 0x2000 gives 2, which
    // is entry 1 of the image list. 0 means no image.
    const int image = static_cast<int>(STATEIMAGEMASKTOINDEX(state));
    const int iconId = images && image > 0 ? images->GetIconId(image - 1) : 0;
    if (iconId != 0) {
      QPixmap picture = IconPixmap(iconId);
      // Centred in the row: a picture 16 high in a row 20 high starts 2 pixels below its top.
      painter->drawPixmap(option.rect.left(), option.rect.top() + (option.rect.height() - picture.height()) / 2, picture);
    }
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == 0 && stateImages_) size = QSize(size.width() + kStateImageWidth, std::max(size.height(), 16));
    return size;
  }

 private:
  const ListViewWidget& list_;
  const bool& stateImages_;
};

}  // namespace

ListViewWidget::ListViewWidget(std::uint64_t serial, QWidget* parent) : QTreeWidget(parent), serial_(serial) {
  setRootIsDecorated(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setAllColumnsShowFocus(true);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  setItemDelegate(new RowPainter(*this, stateImages_));
}

const TListWindow* ListViewWidget::List() const {
  // Null when the window is gone or is not a list, so callers must check.
  return dynamic_cast<const TListWindow*>(owl::detail::FindWindow(serial_));
}

void ListViewWidget::SetColumns(const TListWindow& list) {
  const int columns = list.GetColumnCount();
  // A list without columns still gets one Qt column, which SetRow then aligns left.
  setColumnCount(columns > 0 ? columns : 1);
  QStringList headings;
  for (int c = 0; c < columns; ++c) headings << ToQt(list.GetColumn(c).Text);
  setHeaderLabels(headings);
  // LVS_NOCOLUMNHEADER: the list shows its rows only.
  setHeaderHidden((list.Attr.Style & LVS_NOCOLUMNHEADER) != 0);
  // The widths follow the font as the dialog does; a heading wider still widens its column, so
  // that no heading is cut.
  const BaseUnits units = BaseUnitsOf(font());
  for (int c = 0; c < columns; ++c) {
    headerItem()->setTextAlignment(c, AlignmentOf(list.GetColumn(c).Format));
    // A hidden header demands no width, so the model's width alone counts then.
    const int heading = header()->isHidden() ? 0 : header()->sectionSizeHint(c);
    setColumnWidth(c, std::max(ColumnPixels(units, list.GetColumn(c).Width), heading));
  }
  SetRows(list);
}

void ListViewWidget::InsertRow(const TListWindow& list, int row) {
  // A negative or too large index appends: with 3 rows, both -1 and 7 become 3. The model must
  // hold the row already, since SetRow reads the same index from it and otherwise leaves the new
  // row blank.
  if (row < 0 || row > topLevelItemCount()) row = topLevelItemCount();
  insertTopLevelItem(row, new QTreeWidgetItem());
  SetRow(list, row);
}

void ListViewWidget::RemoveRow(int row) {
  // takeTopLevelItem gives up ownership, so the item has to be deleted here.
  if (row >= 0 && row < topLevelItemCount()) delete takeTopLevelItem(row);
}

void ListViewWidget::SetRow(const TListWindow& list, int row) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr || row >= list.GetItemCount()) return;
  for (int c = 0; c < columnCount(); ++c) {
    item->setText(c, ToQt(list.GetItemText(row, c)));
    item->setTextAlignment(c, AlignmentOf(c < list.GetColumnCount() ? list.GetColumn(c).Format : LVCFMT_LEFT));
    item->setBackground(c, ColorOf(list.GetTextBkColor()));
  }
  viewport()->update();
}

// Adds and drops rows at the end only, then copies all texts again; a tree item stands for a
// position, not for a particular model row.
void ListViewWidget::SetRows(const TListWindow& list) {
  while (topLevelItemCount() > list.GetItemCount()) delete takeTopLevelItem(topLevelItemCount() - 1);
  while (topLevelItemCount() < list.GetItemCount()) addTopLevelItem(new QTreeWidgetItem());
  for (int row = 0; row < list.GetItemCount(); ++row) SetRow(list, row);
}

void ListViewWidget::SetColors(const TListWindow& list) {
  QPalette colors = palette();
  colors.setColor(QPalette::Base, ColorOf(list.GetBkColor()));
  setPalette(colors);
  // The text background is stored per cell, so the palette alone would leave it unchanged.
  SetRows(list);
}

void ListViewWidget::SetImages(const TListWindow& list) {
  stateImages_ = list.GetImageList(TListWindow::State) != nullptr;
  // Row heights follow the painter's size hint, which the images change.
  scheduleDelayedItemsLayout();
  SetRows(list);
}

// Right and bottom are exclusive, hence top plus height and not QRect::bottom(). With state
// images, a first column 100 wide and a cell at x 0, the icon spans 0 to 16, the label 16 to 100,
// and other parts the width of all columns. A missing row gives a default TRect.
TRect ListViewWidget::ItemRect(int row, int part) const {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return TRect();
  const QRect cell = visualRect(indexFromItem(item, 0));
  const int left = cell.left(), top = cell.top(), bottom = cell.top() + cell.height();
  const int imageRight = left + (stateImages_ ? kStateImageWidth : 0);
  switch (part) {
    case LVIR_ICON: return TRect(left, top, imageRight, bottom);
    case LVIR_LABEL: return TRect(imageRight, top, left + header()->sectionSize(0), bottom);
    default: return TRect(left, top, left + header()->length(), bottom);
  }
}

void ListViewWidget::mousePressEvent(QMouseEvent* event) {
  // The model adds the button to the key state, as TListWindow::UserMouse does.
  const UINT msg = MouseMessageOf(event, false);
  // The base class is not called, so a click moves no current item in Qt.
  if (msg != 0 && onMouse) onMouse(msg, EventPoint(event), MouseKeysOf(event->modifiers()));
}

void ListViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  const UINT msg = MouseMessageOf(event, true);
  if (msg != 0 && onMouse) onMouse(msg, EventPoint(event), MouseKeysOf(event->modifiers()));
}

void ListViewWidget::keyPressEvent(QKeyEvent* event) {
  const UINT vk = VirtualKeyOf(event);
  // Tab, Enter and Esc belong to the dialog, as in a Windows dialog.
  if (vk == 0 || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || !onKey) {
    // QWidget's handler is called, not the tree's: it ignores the key, which then travels up to
    // the dialog, and the tree does not navigate with it.
    QWidget::keyPressEvent(event);
    return;
  }
  onKey(vk);
}

}  // namespace owl::qt
