// TListBox: strings, the three selection models and a person's clicks.
#include "platform/owl/list_box.h"

#include <algorithm>

#include "platform/owl/backend.h"
#include "platform/owl/list_strings.h"

using owl::Change;

// Keeps the items with a selected flag each, plus a caret (the item last acted on) and an anchor
// (the fixed end of a Shift range), both -1 when unset. Programmatic calls change these and tell
// only the view. A person's input ends in SelectByClick, which also notifies the parent:
// UserClickItem calls it directly, while UserMouse sends a message that DefWindowProc maps to an
// item with ItemAt.
TListBox::TListBox(TWindow* parent, int resourceId) : TControl(parent, resourceId, owl::WindowKind::ListBox) {}

std::vector<std::string> TListBox::Texts() const {
  std::vector<std::string> texts;
  for (const Item& item : items_) texts.push_back(item.text);
  return texts;
}

int TListBox::AddString(const char* text) {
  std::string item = text ? text : "";
  // The sorted position is right only while the items are in order; InsertString puts text
  // wherever it is told, even with LBS_SORT.
  int index = (Attr.Style & LBS_SORT) ? owl::detail::SortedPosition(Texts(), item) : GetCount();
  return InsertString(item.c_str(), index);
}

int TListBox::InsertString(const char* text, int index) {
  if (index < 0 || index > GetCount()) index = GetCount();
  items_.insert(items_.begin() + index, Item{text ? text : "", false});
  // Caret and anchor follow their items: a caret on 1 moves to 2 when a string goes in at 1. An
  // unset mark stays -1, because index is at least 0 here.
  if (caret_ >= index) ++caret_;
  if (anchor_ >= index) ++anchor_;
  NotifyView(Change::Items, -1);
  return index;
}

int TListBox::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  items_.erase(items_.begin() + index);
  // With a mark on 4, deleting item 2 moves it to 3, and deleting item 4 itself unsets it.
  for (int* mark : {&caret_, &anchor_}) {
    if (*mark == index) {
      *mark = -1;
    } else if (*mark > index) {
      --*mark;
    }
  }
  NotifyView(Change::Items, -1);
  return GetCount();
}

void TListBox::ClearList() {
  items_.clear();
  caret_ = anchor_ = -1;
  NotifyView(Change::Items, -1);
}

std::string TListBox::GetString(int index) const {
  return index >= 0 && index < GetCount() ? items_[index].text : std::string();
}

int TListBox::GetStringLen(int index) const {
  return index >= 0 && index < GetCount() ? static_cast<int>(items_[index].text.size()) : LB_ERR;
}

int TListBox::FindString(const char* text, int startIndex) const {
  return owl::detail::FindListString(Texts(), text ? text : "", startIndex, false);
}

int TListBox::FindExactString(const char* text, int startIndex) const {
  return owl::detail::FindListString(Texts(), text ? text : "", startIndex, true);
}

int TListBox::GetSelIndex() const {
  if (IsMultipleSel()) return caret_;
  for (int i = 0; i < GetCount(); ++i) {
    if (items_[i].selected) return i;
  }
  return LB_ERR;
}

int TListBox::SetSelIndex(int index) {
  if (IsMultipleSel()) return LB_ERR;
  bool valid = index >= 0 && index < GetCount();
  // An index outside the list clears the selection, so passing -1 deselects although the result is
  // LB_ERR.
  for (int i = 0; i < GetCount(); ++i) items_[i].selected = valid && i == index;
  caret_ = valid ? index : -1;
  NotifyView(Change::Selection, -1);
  return valid ? index : LB_ERR;
}

int TListBox::GetSelCount() const {
  if (!IsMultipleSel()) return LB_ERR;
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

std::vector<int> TListBox::GetSelIndexes() const {
  std::vector<int> selected;
  for (int i = 0; i < GetCount(); ++i) {
    if (items_[i].selected) selected.push_back(i);
  }
  return selected;
}

int TListBox::GetSelIndexes(int* indexes, int maxCount) const {
  if (!IsMultipleSel()) return LB_ERR;
  std::vector<int> selected = GetSelIndexes();
  int n = std::min(maxCount, static_cast<int>(selected.size()));
  for (int i = 0; i < n; ++i) indexes[i] = selected[i];
  return n;
}

int TListBox::SetSel(int index, bool select) {
  // The lower bound is -1 and not 0 because -1 addresses all items. Neither caret nor anchor moves
  // here.
  if (!IsMultipleSel() || index < -1 || index >= GetCount()) return LB_ERR;
  for (int i = 0; i < GetCount(); ++i) {
    if (index == -1 || i == index) items_[i].selected = select;
  }
  NotifyView(Change::Selection, index);
  return 0;
}

bool TListBox::GetSel(int index) const { return index >= 0 && index < GetCount() && items_[index].selected; }

int TListBox::SetSelItemRange(bool select, int first, int last) {
  if (!IsMultipleSel() || first < 0 || last >= GetCount() || first > last) return LB_ERR;
  for (int i = first; i <= last; ++i) items_[i].selected = select;
  NotifyView(Change::Selection, -1);
  return 0;
}

int TListBox::SetTopIndex(int index) {
  // Index 0 is accepted even for an empty list.
  if (index < 0 || (index >= GetCount() && index != 0)) return LB_ERR;
  top_ = index;
  return 0;
}

// A fixed height, the one the list views use for their rows.
int TListBox::GetItemHeight(int) const { return 16; }

TPoint TListBox::ItemPoint(int index) const {
  // The inverse of ItemAt: with top index 2, item 5 gives y = 3 * 16 + 8 = 56, and ItemAt turns 56
  // back into 2 + 3 = 5.
  return TPoint(4, (index - top_) * GetItemHeight() + GetItemHeight() / 2);
}

int TListBox::ItemAt(const TPoint& point) const {
  // Integer division rounds toward zero, so without this test y = -5 would count as the top item.
  if (point.y < 0) return -1;
  const int index = top_ + point.y / GetItemHeight();
  return index < GetCount() ? index : -1;
}

// The index must be valid, since items_ is indexed without a check; both callers test it first.
void TListBox::SelectByClick(int index, UINT modKeys) {
  if (Attr.Style & LBS_EXTENDEDSEL) {
    // Shift without an anchor falls through to the Ctrl or plain click, which sets one.
    if ((modKeys & MK_SHIFT) && anchor_ >= 0) {
      // The anchor stays put, so a later Shift click measures from the same item: with anchor 5, a
      // click on 2 selects 2 to 5 and a click on 7 then selects 5 to 7.
      int lo = std::min(anchor_, index), hi = std::max(anchor_, index);
      for (int i = 0; i < GetCount(); ++i) items_[i].selected = i >= lo && i <= hi;
    } else if (modKeys & MK_CONTROL) {
      items_[index].selected = !items_[index].selected;
      anchor_ = index;
    } else {
      for (int i = 0; i < GetCount(); ++i) items_[i].selected = i == index;
      anchor_ = index;
    }
  } else if (Attr.Style & LBS_MULTIPLESEL) {
    items_[index].selected = !items_[index].selected;
  } else {
    for (int i = 0; i < GetCount(); ++i) items_[i].selected = i == index;
  }
  // Set before the notification, so a parent that calls GetSelIndex on a multiple-selection box in
  // its handler gets the clicked item. LBN_SELCHANGE goes out even when the click changed nothing.
  caret_ = index;
  NotifyView(Change::Selection, -1);
  NotifyParent(LBN_SELCHANGE);
}

LRESULT TListBox::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const TPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (msg) {
    case WM_LBUTTONDOWN: {
      SetFocus();
      const int index = ItemAt(point);
      if (index >= 0) SelectByClick(index, static_cast<UINT>(wParam));
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      // The selection is left alone here; it comes from the WM_LBUTTONDOWN that precedes a double
      // click.
      if (ItemAt(point) >= 0) NotifyParent(LBN_DBLCLK);
      return 0;
    case WM_RBUTTONDOWN:
      return 0;
  }
  return TControl::DefWindowProc(msg, wParam, lParam);
}

bool TListBox::UserMouse(UINT msg, const TPoint& point, UINT modKeys) {
  if (!AcceptsUserInput()) return false;
  SetFocusFromUser();
  // The button flag joins the modifiers in wParam; SelectByClick looks only at MK_SHIFT and
  // MK_CONTROL, so it does not affect the selection.
  modKeys |= msg == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON;
  SendMessage(msg, modKeys, MAKELPARAM(point.x, point.y));
  return true;
}

bool TListBox::UserClickItem(int index, UINT modKeys) {
  if (!AcceptsUserInput() || index < 0 || index >= GetCount()) return false;
  SetFocusFromUser();
  SelectByClick(index, modKeys);
  return true;
}
