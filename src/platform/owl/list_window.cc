// TListWindow: columns, rows and their states, notifications, geometry, and the default
// processing of clicks and arrow keys.
#include "platform/owl/list_window.h"

#include "platform/owl/ansi_codec.h"
#include "platform/owl/backend.h"

using owl::Change;

namespace {

// Holds the columns and rows of a list view and reports changes to two listeners: the view through
// NotifyView, and the parent through SendItemChanged and SendNotify. State changes of existing
// rows go through ChangeState, so clicks, arrow keys and program calls produce the same
// notifications. Mouse input travels from UserMouse as a message to DefWindowProc, then through
// HitTest and SelectOnly to ChangeState. A parent's handler may alter the list during a
// notification, so code that goes on using a row index afterwards has to check it again.
constexpr UINT kSelectFocus = LVIS_SELECTED | LVIS_FOCUSED;

}  // namespace

TListWindow::TListWindow(TWindow* parent, int resourceId)
    : TControl(parent, resourceId, owl::WindowKind::ListView) {}

// --- Columns and rows

int TListWindow::InsertColumn(int colNum, const TListWindColumn& column) {
  if (colNum < 0) return -1;
  if (colNum > GetColumnCount()) colNum = GetColumnCount();
  columns_.insert(columns_.begin() + colNum, column);
  NotifyView(Change::Columns);
  return colNum;
}

bool TListWindow::DeleteColumn(int colNum) {
  if (colNum < 0 || colNum >= GetColumnCount()) return false;
  columns_.erase(columns_.begin() + colNum);
  NotifyView(Change::Columns);
  return true;
}

int TListWindow::InsertItem(const TListWindItem& item) {
  // Only column 0 can create a row; the other cells are filled later through SetItemText.
  if (item.iSubItem != 0) return -1;
  // Clamps instead of failing: with 3 rows, -1 becomes 0 and 9 becomes 3.
  int index = item.iItem < 0 ? 0 : (item.iItem > GetItemCount() ? GetItemCount() : item.iItem);
  Row row;
  row.cells.push_back((item.mask & LVIF_TEXT) ? item.text : std::string());
  if (item.mask & LVIF_PARAM) row.data = item.lParam;
  // State bits outside stateMask are dropped, so a caller that sets LVIF_STATE but leaves the mask
  // at 0 gets a row without states.
  UINT state = (item.mask & LVIF_STATE) ? (item.state & item.stateMask) : 0;
  rows_.insert(rows_.begin() + index, row);
  NotifyView(Change::RowInserted, index);
  if (state & kSelectFocus) {
    // A row that comes in focused takes the focus from the row that had it.
    if (state & LVIS_FOCUSED) {
      for (int i = 0; i < GetItemCount(); ++i) {
        if (i != index && (rows_[i].state & LVIS_FOCUSED)) ChangeState(i, 0, LVIS_FOCUSED);
      }
    }
    rows_[index].state = state;
    SendItemChanged(index, 0, state, LVIF_STATE);
  } else {
    // States other than selection and focus are stored without an LVN_ITEMCHANGED.
    rows_[index].state = state;
  }
  SendNotify(LVN_INSERTITEM, index);
  return index;
}

int TListWindow::AddItem(const TListWindItem& item) {
  TListWindItem copy = item;
  // The caller's iItem is overridden in a copy, so the row goes to the end whatever it held.
  copy.iItem = GetItemCount();
  return InsertItem(copy);
}

bool TListWindow::SetItem(const TListWindItem& item) {
  if (item.iItem < 0 || item.iItem >= GetItemCount()) return false;
  // Text comes first, and its failure (a negative subitem) leaves the data and state untouched.
  if ((item.mask & LVIF_TEXT) && !SetItemText(item.iItem, item.iSubItem, item.text.c_str())) return false;
  if (item.mask & LVIF_PARAM) rows_[item.iItem].data = item.lParam;
  // State belongs to the whole row, so it is taken only from an item that addresses column 0.
  if ((item.mask & LVIF_STATE) && item.iSubItem == 0) ChangeState(item.iItem, item.state, item.stateMask);
  return true;
}

bool TListWindow::SetItemText(int index, int subItem, const char* text) {
  if (index < 0 || index >= GetItemCount() || subItem < 0) return false;
  std::vector<std::string>& cells = rows_[index].cells;
  // A row stores cells only up to the highest column written; writing column 3 of a one-cell row
  // adds empty cells 1 and 2. GetItemText reads cells beyond the end as empty.
  if (static_cast<int>(cells.size()) <= subItem) cells.resize(static_cast<size_t>(subItem) + 1);
  std::string value = text ? text : "";
  // Rewriting the same text succeeds silently, which spares the view a repaint and the parent a
  // notification.
  if (cells[subItem] == value) return true;
  cells[subItem] = value;
  NotifyView(Change::RowChanged, index);
  // The parent hears only of column 0 changes; old and new state are equal, and LVIF_TEXT marks it
  // as a text change.
  if (subItem == 0) SendItemChanged(index, rows_[index].state, rows_[index].state, LVIF_TEXT);
  return true;
}

std::string TListWindow::GetItemText(int index, int subItem) const {
  if (index < 0 || index >= GetItemCount() || subItem < 0) return std::string();
  const std::vector<std::string>& cells = rows_[index].cells;
  return subItem < static_cast<int>(cells.size()) ? cells[subItem] : std::string();
}

int TListWindow::GetItemText(int index, int subItem, char* buffer, int size) const {
  return owl::CopyToBuffer(GetItemText(index, subItem), buffer, size);
}

bool TListWindow::DeleteAnItem(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  // A selected or focused row loses both states first, with their LVN_ITEMCHANGED, as a list
  // view does: a parent that follows the selection sees the row go.
  ChangeState(index, 0, kSelectFocus);
  if (index >= GetItemCount()) return false;  // the parent changed the list meanwhile
  // Sent while the row still exists, so the notification carries its item data and the parent can
  // still read its cells.
  SendNotify(LVN_DELETEITEM, index);
  if (index >= GetItemCount()) return false;  // the parent changed the list meanwhile
  rows_.erase(rows_.begin() + index);
  NotifyView(Change::RowDeleted, index);
  return true;
}

bool TListWindow::DeleteAllItems() {
  // One notification stands for the whole list, sent before the rows go so that the parent can
  // still read them. Index -1 gives it an lParam of 0, and no row gets its own LVN_DELETEITEM.
  SendNotify(LVN_DELETEALLITEMS, -1);
  rows_.clear();
  NotifyView(Change::RowsCleared);
  return true;
}

// --- States

UINT TListWindow::GetItemState(int index, UINT mask) const {
  if (index < 0 || index >= GetItemCount()) return 0;
  return rows_[index].state & mask;
}

bool TListWindow::SetItemState(int index, UINT state, UINT mask) {
  if (index == -1) {
    // Each row goes through ChangeState with its exclusivity rules, so setting LVIS_FOCUSED on all
    // rows moves the focus along and leaves it on the last one.
    for (int i = 0; i < GetItemCount(); ++i) ChangeState(i, state, mask);
    return true;
  }
  if (index < 0 || index >= GetItemCount()) return false;
  ChangeState(index, state, mask);
  return true;
}

void TListWindow::ChangeState(int index, UINT state, UINT mask) {
  if (index < 0 || index >= GetItemCount()) return;
  UINT setting = state & mask;
  // One row has the focus; with LVS_SINGLESEL one row is selected.
  if (setting & LVIS_FOCUSED) {
    for (int i = 0; i < GetItemCount(); ++i) {
      // The nested call only clears a bit, so its own setting is 0 and it skips both loops. The
      // row losing the focus is reported before the row gaining it.
      if (i != index && (rows_[i].state & LVIS_FOCUSED)) ChangeState(i, 0, LVIS_FOCUSED);
    }
  }
  if ((setting & LVIS_SELECTED) && IsSingleSel()) {
    for (int i = 0; i < GetItemCount(); ++i) {
      if (i != index && (rows_[i].state & LVIS_SELECTED)) ChangeState(i, 0, LVIS_SELECTED);
    }
  }
  // The nested calls notify the parent, whose handler may have shortened the list.
  if (index >= GetItemCount()) return;
  UINT oldState = rows_[index].state;
  // Bits outside the mask survive: old state 3 (selected and focused) with mask LVIS_SELECTED and
  // state 0 becomes (3 & ~2) | 0 = 1, focused only.
  UINT newState = (oldState & ~mask) | setting;
  // Without a real change nobody is notified, which also stops a handler that sets the same state
  // again from looping.
  if (newState == oldState) return;
  // Stored before either notification, so a handler that queries the row sees the new state.
  rows_[index].state = newState;
  NotifyView(Change::RowChanged, index);
  SendItemChanged(index, oldState, newState, LVIF_STATE);
}

int TListWindow::GetNextItem(int start, UINT flags) const {
  // The search begins after start, so -1 includes row 0 and 4 begins at row 5.
  for (int i = start < 0 ? 0 : start + 1; i < GetItemCount(); ++i) {
    UINT wanted = (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
    // A row must have all the wanted states. With neither flag set wanted is 0, and the next row
    // matches whatever its state.
    if ((rows_[i].state & wanted) == wanted) return i;
  }
  return -1;
}

int TListWindow::GetSelectedCount() const {
  int count = 0;
  for (const Row& row : rows_) count += (row.state & LVIS_SELECTED) ? 1 : 0;
  return count;
}

bool TListWindow::SetItemData(int index, LPARAM data) {
  if (index < 0 || index >= GetItemCount()) return false;
  rows_[index].data = data;
  return true;
}

LPARAM TListWindow::GetItemData(int index) const {
  return index >= 0 && index < GetItemCount() ? rows_[index].data : 0;
}

void TListWindow::SendItemChanged(int index, UINT oldState, UINT newState, UINT changed) {
  TLwNotify notify;
  notify.hdr.code = LVN_ITEMCHANGED;
  notify.iItem = index;
  notify.uOldState = oldState;
  notify.uNewState = newState;
  notify.uChanged = changed;
  notify.lParam = GetItemData(index);
  NotifyParent(notify.hdr);
}

void TListWindow::SendNotify(UINT code, int index) {
  TLwNotify notify;
  notify.hdr.code = code;
  notify.iItem = index;
  notify.lParam = GetItemData(index);
  NotifyParent(notify.hdr);
}

// --- Geometry

bool TListWindow::GetItemRect(int index, TRect* rect, TItemRectType type) const {
  if (rect == nullptr || index < 0 || index >= GetItemCount()) return false;
  // Without a current backend the fixed 16-unit layout of DefaultItemRect is used, so geometry
  // works before one is installed.
  owl::Backend* backend = owl::CurrentBackend();
  *rect = backend ? backend->ItemRect(*this, index, type) : owl::DefaultItemRect(*this, index, type);
  return true;
}

int TListWindow::HitTest(TLwHitTestInfo& info) const {
  // Both fields are reset first, so a miss returns -1 with LVHT_NOWHERE and nothing left from an
  // earlier test.
  info.iItem = -1;
  info.flags = LVHT_NOWHERE;
  for (int i = 0; i < GetItemCount(); ++i) {
    TRect bounds;
    GetItemRect(i, &bounds, Bounds);
    if (!bounds.Contains(info.pt)) continue;
    TRect icon;
    GetItemRect(i, &icon, Icon);
    info.iItem = i;
    // The state icon can be hit only while a state image list is set; otherwise the whole row
    // counts as label.
    info.flags = stateImages_ && icon.Contains(info.pt) ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
    break;
  }
  return info.iItem;
}

void TListWindow::SetImageList(const TImageList& images, TImageListType type) {
  if (type == State) {
    // The list keeps its own copy, so images added to the caller's list later do not show up here.
    stateImages_ = images;
  } else {
    smallImages_ = images;
  }
  NotifyView(Change::Images);
}

const TImageList* TListWindow::GetImageList(TImageListType type) const {
  const std::optional<TImageList>& list = type == State ? stateImages_ : smallImages_;
  // Null until a list of that type is set; otherwise a pointer into this object, not to be kept
  // beyond its lifetime.
  return list ? &*list : nullptr;
}

bool TListWindow::SetBkColor(const TColor& color) {
  bkColor_ = color;
  NotifyView(Change::Colors);
  return true;
}

bool TListWindow::SetTextBkColor(const TColor& color) {
  textBkColor_ = color;
  NotifyView(Change::Colors);
  return true;
}

TRect owl::DefaultItemRect(const TListWindow& list, int row, int part) {
  constexpr int kRowHeight = 16;
  int width = 0;
  // With columns of 100 and 50 and state images, row 2 spans y 32 to 48: the icon covers x 0 to
  // 16, the label 16 to 100, the whole row 0 to 150. Without state images the icon has no width.
  for (int c = 0; c < list.GetColumnCount(); ++c) width += list.GetColumn(c).Width;
  int firstWidth = list.GetColumnCount() > 0 ? list.GetColumn(0).Width : width;
  int iconRight = list.GetImageList(TListWindow::State) ? 16 : 0;
  int top = row * kRowHeight, bottom = top + kRowHeight;
  switch (part) {
    case LVIR_ICON: return TRect(0, top, iconRight, bottom);
    case LVIR_LABEL: return TRect(iconRight, top, firstWidth, bottom);
    default: return TRect(0, top, width, bottom);
  }
}

// --- Default processing and a person's input

void TListWindow::SelectOnly(int index) {
  // The others are cleared before the new row is set. Only their selection goes; the focus moves
  // when the new row takes it, so index -1 deselects everything and leaves the focus where it was.
  for (int i = 0; i < GetItemCount(); ++i) {
    if (i != index && (rows_[i].state & LVIS_SELECTED)) ChangeState(i, 0, LVIS_SELECTED);
  }
  // Checked after the loop, both for the -1 of a missed hit and because handlers may have removed
  // rows.
  if (index >= 0 && index < GetItemCount()) ChangeState(index, kSelectFocus, kSelectFocus);
}

LRESULT TListWindow::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      SetFocus();
      TLwHitTestInfo info(TPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      // A press on no row yields -1 and so clears the selection.
      SelectOnly(HitTest(info));
      return 0;
    }
    case WM_KEYDOWN: {
      int count = GetItemCount();
      if (count == 0) return 0;
      int focused = GetNextItem(-1, LVNI_FOCUSED);
      int target = focused;
      switch (wParam) {
        // Without a focused row Down goes to row 0; on the last row it stays there.
        case VK_DOWN: target = focused < 0 ? 0 : (focused + 1 < count ? focused + 1 : focused); break;
        // Covers both no focus (-1) and row 0, which have no row above.
        case VK_UP: target = focused <= 0 ? 0 : focused - 1; break;
        case VK_HOME: target = 0; break;
        case VK_END: target = count - 1; break;
        default: return TControl::DefWindowProc(msg, wParam, lParam);
      }
      SelectOnly(target);
      return 0;
    }
  }
  return TControl::DefWindowProc(msg, wParam, lParam);
}

bool TListWindow::UserMouse(UINT msg, const TPoint& point, UINT modKeys) {
  if (!AcceptsUserInput()) return false;
  // The pressed button is part of the key state Win32 reports.
  modKeys |= msg == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON;
  // Sent as a message, not handled directly, so a derived class can handle the press before
  // DefWindowProc does.
  SendMessage(msg, modKeys, MAKELPARAM(point.x, point.y));
  return true;
}

bool TListWindow::UserDoubleClick(const TPoint& point) {
  if (!UserMouse(WM_LBUTTONDOWN, point)) return false;
  // The first click's handler may have hidden or disabled the list.
  return UserMouse(WM_LBUTTONDBLCLK, point);
}

bool TListWindow::UserKeyDown(UINT vk) {
  if (!AcceptsUserInput()) return false;
  SetFocusFromUser();
  // The 1 is the repeat count that WM_KEYDOWN carries in the low word of lParam.
  SendMessage(WM_KEYDOWN, vk, 1);
  return true;
}
