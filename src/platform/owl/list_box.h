// TListBox: a list of strings with single, multiple (LBS_MULTIPLESEL: a click toggles) or
// extended (LBS_EXTENDEDSEL: a click selects one item, Ctrl toggles, Shift selects a range)
// selection, optionally sorted (LBS_SORT). Programmatic changes send nothing; a person's click
// sends LBN_SELCHANGE, a double click LBN_SELCHANGE and then LBN_DBLCLK.
//
// A person's presses reach the box as mouse messages (WM_LBUTTONDOWN, WM_RBUTTONDOWN,
// WM_LBUTTONDBLCLK) at a point of its client area, so a class of the system may handle them in
// its response table before the box's own handling (DefWindowProc: a left press selects the item
// under the point, a double click then notifies LBN_DBLCLK, a right press selects nothing). Items
// are GetItemHeight() high from the top index; backends map their own rows to these points.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/control.h"

class TListBox : public TControl {
 public:
  TListBox(TWindow* parent, int resourceId);

  int AddString(const char* text);
  int InsertString(const char* text, int index);  // -1 appends
  int DeleteString(int index);                    // items left, or LB_ERR
  void ClearList();
  int GetCount() const { return static_cast<int>(items_.size()); }
  std::string GetString(int index) const;
  int GetStringLen(int index) const;
  int FindString(const char* text, int startIndex = -1) const;
  int FindExactString(const char* text, int startIndex = -1) const;

  bool IsMultipleSel() const { return (Attr.Style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
  // Single selection: the selected item; multiple: the item with the focus rectangle.
  int GetSelIndex() const;
  int SetSelIndex(int index);                     // single selection only; LB_ERR otherwise
  // Multiple selection.
  int GetSelCount() const;                        // LB_ERR for a single-selection box
  std::vector<int> GetSelIndexes() const;
  int GetSelIndexes(int* indexes, int maxCount) const;
  int SetSel(int index, bool select);             // index -1: every item
  bool GetSel(int index) const;
  int SetSelItemRange(bool select, int first, int last);
  int GetCaretIndex() const { return caret_; }

  // The first item shown, and the height of every item in client units.
  int GetTopIndex() const { return top_; }
  int SetTopIndex(int index);
  int GetItemHeight(int index = 0) const;
  // The middle of an item's row in client units, where a backend's press on that item lands.
  TPoint ItemPoint(int index) const;

  // A person's choice of an item (a key, or a script that names the item): the selection and
  // LBN_SELCHANGE without mouse messages. modKeys: MK_CONTROL, MK_SHIFT.
  bool UserClickItem(int index, UINT modKeys = 0);
  // A mouse press at a client point: WM_LBUTTONDOWN, WM_RBUTTONDOWN or WM_LBUTTONDBLCLK.
  bool UserMouse(UINT msg, const TPoint& point, UINT modKeys = 0);

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Item {
    std::string text;
    bool selected = false;
  };
  std::vector<std::string> Texts() const;
  // The item under a client point, or -1 below the last one.
  int ItemAt(const TPoint& point) const;
  void SelectByClick(int index, UINT modKeys);

  std::vector<Item> items_;
  int caret_ = -1;
  int anchor_ = -1;
  int top_ = 0;
};
