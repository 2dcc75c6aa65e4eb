// TListWindow: a list view in report view: columns, rows of cell texts (column 0 is the item,
// the others its subitems), a state per row (LVIS_SELECTED, LVIS_FOCUSED and a state image, which
// the system's panes use as a check box) and the row geometry for hit tests.
//
// Notifications (WM_NOTIFY to the parent): a change of a row's state or of its first column's
// text sends LVN_ITEMCHANGED, whether a program or a person caused it; inserting a row sends
// LVN_INSERTITEM, preceded by LVN_ITEMCHANGED when the row comes in selected or focused; deleting
// a row sends LVN_DELETEITEM, preceded by LVN_ITEMCHANGED when the row was selected or focused
// (deleting all rows sends LVN_DELETEALLITEMS alone); a subitem's text sends nothing.
//
// Default processing (DefWindowProc, which a pane's handlers reach through DefaultProcessing):
// a left or right button press takes the focus and makes the row under the point the one selected
// and focused row (a press below the rows clears the selection); Up, Down, Home and End move the
// focused and selected row.
//
// Geometry: rows lie one under another from the top; the backend gives their rectangles
// (GetItemRect), and a state image occupies x 0-15 of its row. See DefaultItemRect.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/owl/control.h"
#include "platform/owl/icon.h"

class TListWindColumn {
 public:
  enum TFormat { Left = LVCFMT_LEFT, Right = LVCFMT_RIGHT, Center = LVCFMT_CENTER };
  TListWindColumn(const char* text = nullptr, int width = 0, TFormat how = Left, int subItem = 0)
      : Text(text ? text : ""), Width(width), Format(how), SubItem(subItem) {}

  std::string Text;  // ANSI
  int Width;         // pixels
  int Format;
  int SubItem;
};

class TListWindItem {
 public:
  explicit TListWindItem(const char* text = nullptr, int subItem = 0)
      : mask(LVIF_TEXT), iSubItem(subItem), text(text ? text : "") {}

  void SetIndex(int index) { iItem = index; }
  int GetIndex() const { return iItem; }
  void SetSubItem(int subItem) { iSubItem = subItem; }
  int GetSubItem() const { return iSubItem; }
  void SetText(const char* t) { text = t ? t : "", mask |= LVIF_TEXT; }
  const std::string& GetText() const { return text; }
  // State image 1, 2, ... (0: none); sets LVIF_STATE for the state image bits.
  void SetStateImage(int index) { SetState(INDEXTOSTATEIMAGEMASK(static_cast<UINT>(index)), LVIS_STATEIMAGEMASK); }
  void SetState(UINT newState, UINT newMask) {
    state = (state & ~newMask) | (newState & newMask), stateMask |= newMask, mask |= LVIF_STATE;
  }
  void SetItemData(LPARAM data) { lParam = data, mask |= LVIF_PARAM; }

  UINT mask;
  int iItem = 0;
  int iSubItem;
  UINT state = 0;
  UINT stateMask = 0;
  std::string text;
  LPARAM lParam = 0;
};

class TLwHitTestInfo {
 public:
  explicit TLwHitTestInfo(const TPoint& p = TPoint()) : pt(p) {}
  int GetIndex() const { return iItem; }

  TPoint pt;
  UINT flags = 0;  // LVHT_*
  int iItem = -1;
  int iSubItem = 0;
};

class TListWindow : public TControl {
 public:
  enum TImageListType { Normal = 0, Small = 1, State = 2 };
  enum TItemRectType { Bounds = LVIR_BOUNDS, Icon = LVIR_ICON, Label = LVIR_LABEL, SelectBounds = LVIR_SELECTBOUNDS };

  TListWindow(TWindow* parent, int resourceId);

  int InsertColumn(int colNum, const TListWindColumn& column);  // its index, or -1
  bool DeleteColumn(int colNum);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const TListWindColumn& GetColumn(int colNum) const { return columns_.at(static_cast<size_t>(colNum)); }

  int InsertItem(const TListWindItem& item);  // at item.iItem (clamped); its index, or -1
  int AddItem(const TListWindItem& item);     // at the end
  bool SetItem(const TListWindItem& item);    // LVIF_TEXT: cell (iItem, iSubItem); LVIF_STATE
  bool SetItemText(int index, int subItem, const char* text);
  int GetItemText(int index, int subItem, char* buffer, int size) const;
  std::string GetItemText(int index, int subItem) const;
  bool DeleteAnItem(int index);
  bool DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(rows_.size()); }

  UINT GetItemState(int index, UINT mask) const;
  bool SetItemState(int index, UINT state, UINT mask);  // index -1: every row
  int GetNextItem(int start, UINT flags = LVNI_ALL) const;
  int GetSelectedCount() const;
  bool SetItemData(int index, LPARAM data);
  LPARAM GetItemData(int index) const;

  bool GetItemRect(int index, TRect* rect, TItemRectType type = Bounds) const;
  int HitTest(TLwHitTestInfo& info) const;
  bool EnsureVisible(int index, bool) const { return index >= 0 && index < GetItemCount(); }

  void SetImageList(const TImageList& images, TImageListType type);
  const TImageList* GetImageList(TImageListType type) const;
  bool SetBkColor(const TColor& color);
  bool SetTextBkColor(const TColor& color);
  TColor GetBkColor() const { return bkColor_; }
  TColor GetTextBkColor() const { return textBkColor_; }
  bool IsSingleSel() const { return (Attr.Style & LVS_SINGLESEL) != 0; }

  // A person's input, in this list's client coordinates. A double click arrives as Win32 sends
  // it: WM_LBUTTONDOWN, then WM_LBUTTONDBLCLK.
  bool UserMouse(UINT msg, const TPoint& point, UINT modKeys = 0);
  bool UserDoubleClick(const TPoint& point);
  bool UserKeyDown(UINT vk);

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Row {
    std::vector<std::string> cells;
    UINT state = 0;
    LPARAM data = 0;
  };
  void ChangeState(int index, UINT state, UINT mask);
  void SelectOnly(int index);
  void SendItemChanged(int index, UINT oldState, UINT newState, UINT changed);
  void SendNotify(UINT code, int index);

  std::vector<TListWindColumn> columns_;
  std::vector<Row> rows_;
  std::optional<TImageList> stateImages_;
  std::optional<TImageList> smallImages_;
  TColor bkColor_ = RGB(255, 255, 255);
  TColor textBkColor_ = RGB(255, 255, 255);
};

namespace owl {

// The geometry of Win32's report view with a 16-pixel font and no header in view: row r spans
// y 16r to 16r+15, across the columns' total width; with state images, x 0-15 is the state image
// (LVIR_ICON) and the label follows. The headless backend uses it.
TRect DefaultItemRect(const TListWindow& list, int row, int part);

}  // namespace owl
