// By-id input on top of the controls' User* calls.
#include "platform/owl/headless/ui_driver.h"

#include "platform/owl/button.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/hot_key_control.h"
#include "platform/owl/list_box.h"
#include "platform/owl/list_window.h"

namespace owl::headless {
namespace {

// Turns a control id and a person's action into a call on the matching control object. Each entry
// point looks the control up through Control, tests the pointer and returns what the User* call
// returns, so false covers both a failed lookup and a refused input. The row functions go through
// RowPoint first, since a list window takes mouse input at a point and not by row number.
template <class T>
T* Control(TWindow& dialog, int id) {
  return dynamic_cast<T*>(dialog.GetDlgItem(id));
}

TPoint RowPoint(TListWindow& list, int row, int x) {
  TRect first;
  if (list.GetItemCount() > 0 && list.GetItemRect(0, &first, TListWindow::Bounds)) {
    // Extrapolates from row 0, so a row number past the last still gives a point: with top 0 and
    // height 16, row 3 gives y = 0 + 48 + 8 = 56.
    return TPoint(x, first.top + row * first.Height() + first.Height() / 2);
  }
  // An empty list has no row to measure, so rows of 16 units are assumed; row 2 gives y = 40.
  return TPoint(x, row * 16 + 8);
}

}  // namespace

bool Type(TWindow& dialog, int id, const std::string& text) {
  if (TEdit* edit = Control<TEdit>(dialog, id)) return edit->UserType(text);
  if (TComboBox* combo = Control<TComboBox>(dialog, id)) return combo->UserType(text);
  return false;
}

bool Click(TWindow& dialog, int id) {
  TButton* button = Control<TButton>(dialog, id);
  return button && button->UserClick();
}

bool Choose(TWindow& dialog, int id, int index) {
  if (TComboBox* combo = Control<TComboBox>(dialog, id)) return combo->UserChoose(index);
  if (TListBox* list = Control<TListBox>(dialog, id)) return list->UserClickItem(index);
  return false;
}

bool ChooseWithKeys(TWindow& dialog, int id, int index, UINT modKeys) {
  TListBox* list = Control<TListBox>(dialog, id);
  return list && list->UserClickItem(index, modKeys);
}

bool SetHotKey(TWindow& dialog, int id, WORD hotKey) {
  THotKey* control = Control<THotKey>(dialog, id);
  return control && control->UserSetHotKey(hotKey);
}

bool ClickRow(TWindow& dialog, int id, int row, int x, UINT msg) {
  TListWindow* list = Control<TListWindow>(dialog, id);
  return list && list->UserMouse(msg, RowPoint(*list, row, x));
}

bool DoubleClickRow(TWindow& dialog, int id, int row, int x) {
  TListWindow* list = Control<TListWindow>(dialog, id);
  return list && list->UserDoubleClick(RowPoint(*list, row, x));
}

bool KeyDown(TWindow& dialog, int id, UINT vk) {
  TListWindow* list = Control<TListWindow>(dialog, id);
  return list && list->UserKeyDown(vk);
}

}  // namespace owl::headless
