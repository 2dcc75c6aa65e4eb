// The list panes' rows, selection, clicks, keys, popup and the Add, Edit and Delete operations.
#include "options/list_pane.h"

#include "platform/owl/menu.h"
#include "platform/owl/win_functions.h"

namespace options {
namespace {

// Mouse and key handlers let the control process the message first, then set the selected row that
// Add, Edit and Delete work on. These operations change the working list and the control's rows
// together, because a row finds its entry through the row count; if the two differ in length, rows
// point at wrong entries. The entries belong to the page, so changes reach its working copy at
// once, and code that replaces the list must call Refill.
const shell::LocalText kAddItem("&Add..", "追加..");
const shell::LocalText kEditItem("&Edit..", "編集..");
const shell::LocalText kDeleteItem("&Delete", "削除");

// State images are numbered from 1, with 0 for none, so these values follow the order in which
// Prepare adds the two icons.
constexpr int kClearedImage = 1;
constexpr int kSetImage = 2;

}  // namespace

DEFINE_RESPONSE_TABLE1(ListPane, TListWindow)
  EV_WM_KEYDOWN,
  EV_WM_LBUTTONDOWN,
  EV_WM_LBUTTONDBLCLK,
  EV_WM_RBUTTONDOWN,
  EV_WM_SETFOCUS,
  EV_COMMAND(kCmPaneAdd, Add),
  EV_COMMAND(kCmPaneEdit, Edit),
  EV_COMMAND(kCmPaneDelete, Delete),
END_RESPONSE_TABLE;

ListPane::ListPane(TWindow* page, int id, WorkingList& entries, PaneKind kind)
    : TListWindow(page, id), entries_(entries), kind_(kind) {}

void ListPane::Prepare(const std::vector<PaneColumn>& columns, bool english) {
  english_ = english;
  if (HasBoxes()) {
    TImageList boxes(TSize(16, 16), ILC_COLOR4, 15, 5);
    boxes.Add(TIcon(nullptr, kind_.clearedIcon));
    boxes.Add(TIcon(nullptr, kind_.setIcon));
    SetImageList(boxes, State);
  }
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    InsertColumn(c, TListWindColumn(columns[c].heading.In(!english), columns[c].width, TListWindColumn::Left, c));
  }
  Refill();
}

void ListPane::Refill() {
  DeleteAllItems();
  // In array order, each at the top: the last entry ends as row 0.
  for (const WorkingEntry& entry : entries_) InsertRow(0, entry);
  // Row 0 counts as selected although nothing is highlighted yet; Edit and Delete become available
  // once the pane gets the focus or a row is pressed.
  selected_ = 0;
  EnableButton(kind_.addButton, true);
  EnableEditDelete(false);
}

void ListPane::InsertRow(int row, const WorkingEntry& entry) {
  const std::vector<std::string> cells = Cells(entry);
  TListWindItem item(cells.empty() ? "" : cells[0].c_str());
  item.SetIndex(row);
  if (HasBoxes()) item.SetStateImage((entry.flags & kind_.boxFlag) ? kSetImage : kClearedImage);
  const int at = InsertItem(item);
  for (int c = 1; c < static_cast<int>(cells.size()); ++c) SetItemText(at, c, cells[c].c_str());
}

void ListPane::RefreshRow(int row) {
  // The entry must be found before the row is deleted, since EntryOfRow depends on the row count.
  const WorkingEntry& entry = entries_[static_cast<std::size_t>(EntryOfRow(row))];
  DeleteAnItem(row);
  InsertRow(row, entry);
}

void ListPane::SelectAndFocus(int row) { SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }

void ListPane::EnableButton(int id, bool enable) {
  if (TWindow* button = GetParent() ? GetParent()->GetDlgItem(id) : nullptr) button->EnableWindow(enable);
}

void ListPane::EnableEditDelete(bool enable) {
  EnableButton(kind_.editButton, enable);
  EnableButton(kind_.deleteButton, enable);
}

void ListPane::Add() {
  const int rows = GetItemCount();
  // The new row goes below the selected one, or to the bottom when none is selected.
  selected_ = (selected_ < 0 || selected_ > rows - 1) ? rows : selected_ + 1;
  SetFocus();
  WorkingEntry entry;
  if (RunInput(entry)) {
    // The list runs opposite to the rows: with 3 rows and row 0 selected, the new row is 1 and the
    // index 3 - 1 = 2. Afterwards EntryOfRow(1) = 4 - 1 - 1 = 2 finds the same entry.
    int index = rows - selected_;
    if (index < 0) index = 0, selected_ = rows;
    entries_.insert(entries_.begin() + index, entry);
    InsertRow(selected_, entry);
  } else {
    // Cancel steps back to the row selected before, or to the last row if there was none; in an
    // empty pane this gives -1, no selection.
    --selected_;
  }
  if (HasSelectedRow()) {
    SelectAndFocus(selected_);
    EnableEditDelete(true);
  } else {
    EnableEditDelete(false);
  }
}

void ListPane::Edit() {
  if (entries_.empty() || !HasSelectedRow()) {
    EnableEditDelete(false);
    return;
  }
  const int row = selected_;
  // The dialog works on a copy, so Cancel leaves the list as it was.
  WorkingEntry entry = entries_[static_cast<std::size_t>(EntryOfRow(row))];
  if (RunEdit(entry)) {
    entries_[static_cast<std::size_t>(EntryOfRow(row))] = entry;
    RefreshRow(row);
  }
  SelectAndFocus(row);
}

void ListPane::Delete() {
  SetFocus();
  if (!HasSelectedRow() || GetItemCount() <= kind_.keepRows) return;
  const int row = selected_;
  // Erased while the row still exists, as EntryOfRow needs the old count: row 1 of 4 is entry 2.
  entries_.erase(entries_.begin() + EntryOfRow(row));
  DeleteAnItem(row);
  const int rows = GetItemCount();
  if (rows == 0) {
    EnableEditDelete(false);
    return;
  }
  // The row below moves up into the selection; after the bottom row was deleted, the new last row
  // takes over.
  if (selected_ >= rows) selected_ = rows - 1;
  SelectAndFocus(selected_);
}

void ListPane::FlipBox(int row) {
  // The other flag bits stay: with box bit 1, 0x6 becomes 0x7 and the next click restores 0x6.
  WorkingEntry& entry = entries_[static_cast<std::size_t>(EntryOfRow(row))];
  entry.flags ^= kind_.boxFlag;
  RefreshRow(row);
}

int ListPane::RowAt(const TPoint& point) const {
  if (GetItemCount() == 0) return -1;
  TRect first;
  GetItemRect(0, &first, SelectBounds);
  const int height = first.Height() > 0 ? first.Height() : 1;
  // Measured from row 0, whose top turns negative when the list is scrolled: top -32, height 16
  // and y 5 give 37 / 16 = row 2.
  return (point.y - first.top) / height;
}

void ListPane::Press(const TPoint& point) {
  SetFocus();
  if (entries_.empty()) return;
  selected_ = RowAt(point);
  if (HasSelectedRow() && !GetItemState(selected_, LVIS_SELECTED)) DefaultProcessing();
  if (!HasSelectedRow()) {
    EnableEditDelete(false);
    return;
  }
  EnableEditDelete(true);
  SelectAndFocus(selected_);
  // The row comes back unselected; it stays the selected row for Edit and Delete.
  if (HasBoxes() && point.x <= kBoxRight) FlipBox(selected_);
}

void ListPane::EvLButtonDown(UINT, const TPoint& point) {
  DefaultProcessing();
  Press(point);
}

void ListPane::EvRButtonDown(UINT, const TPoint& point) {
  DefaultProcessing();
  Press(point);
  const UINT onRow = HasSelectedRow() ? MF_STRING : (MF_STRING | MF_GRAYED);
  TPopupMenu menu;
  menu.AppendMenu(MF_STRING, kCmPaneAdd, kAddItem.In(!english_));
  menu.AppendMenu(onRow, kCmPaneEdit, kEditItem.In(!english_));
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(onRow, kCmPaneDelete, kDeleteItem.In(!english_));
  // The press comes in client coordinates, but the popup is placed in screen coordinates.
  POINT screen{point.x, point.y};
  ClientToScreen(GetHandle(), &screen);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, TPoint(screen.x, screen.y), 0, GetHandle());
}

void ListPane::EvLButtonDblClk(UINT, const TPoint& point) {
  DefaultProcessing();
  if (!entries_.empty()) selected_ = RowAt(point);
  if (!entries_.empty() && HasSelectedRow()) {
    const int row = selected_;
    Edit();
    SelectAndFocus(row);
  } else {
    // A selection equal to the row count makes Add insert at index 0, which is the bottom row.
    selected_ = GetItemCount();
    Add();
  }
}

void ListPane::EvKeyDown(UINT key, UINT, UINT) {
  DefaultProcessing();
  // Follows the control's own movement and stops at the first and last rows, so the arrow keys
  // cannot move the selection out of range.
  if (key == VK_DOWN && selected_ >= 0 && selected_ < GetItemCount() - 1) {
    ++selected_;
  } else if (key == VK_UP && selected_ > 0) {
    --selected_;
  }
}

void ListPane::EvSetFocus(HWND) {
  DefaultProcessing();
  if (HasSelectedRow()) EnableEditDelete(true);
}

}  // namespace options
