// ListPane: the list panes of the option pages. A pane shows the page's working copy of a settings
// list, last entry first (working entry n-1-r in row r), keeps the selected row (a row number; at
// or beyond the row count no row is selected) and offers Add, Edit and Delete, from the page's
// buttons, a double click or its popup menu. The page supplies the entry dialogs (RunInput /
// RunEdit answer true on OK with the entry filled) and, where a row shows more than its texts, the
// cells of an entry.
//
// Mouse and keys: a left press selects the row under it (from row 0's selection bounds); in a pane
// with boxes a press at x <= 15 also flips the entry's flag (the row is deleted and inserted again
// with the other image); a right press does the same and then opens the popup ("&Add..",
// "&Edit..", "&Delete"; Edit and Delete grayed without a selected row), whose commands come back
// to the pane; a double click edits the row under it, or adds an entry at the bottom below the
// last row; Up and Down move the selected row.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/list_window.h"
#include "shell/local_text.h"

namespace options {

// One entry of a working list: its texts (the first is column 0) and its flag word.
struct WorkingEntry {
  std::vector<std::string> texts;
  DWORD flags = 0;

  bool operator==(const WorkingEntry&) const = default;
};
using WorkingList = std::vector<WorkingEntry>;

struct PaneColumn {
  const shell::LocalText& heading;
  int width;  // pixels
};

// How a member of the family differs.
struct PaneKind {
  int addButton, editButton, deleteButton;  // control ids on the page
  // The icon pair of the rows' boxes (cleared, set), or 0 for a pane without boxes.
  int clearedIcon = 0, setIcon = 0;
  DWORD boxFlag = 1;   // the bit of an entry's flag word that its box shows
  int keepRows = 0;    // Delete is refused while the pane holds this many rows or fewer
};

// The popup's command ids.
inline constexpr UINT kCmPaneAdd = 24331;
inline constexpr UINT kCmPaneEdit = 24333;
inline constexpr UINT kCmPaneDelete = 24334;
// A press at this x or left of it is on the row's box.
inline constexpr int kBoxRight = 15;

class ListPane : public TListWindow {
 public:
  ListPane(TWindow* page, int id, WorkingList& entries, PaneKind kind);

  // Columns, box images and one row per entry; the selected row becomes 0, Add is enabled,
  // Edit and Delete disabled. Headings follow `english`.
  void Prepare(const std::vector<PaneColumn>& columns, bool english);
  // One row per entry again (the entries were replaced): selected row 0, Add enabled, Edit and
  // Delete disabled.
  void Refill();

  int SelectedRow() const { return selected_; }
  bool HasSelectedRow() const { return selected_ >= 0 && selected_ < GetItemCount(); }
  // The entry a row shows.
  int EntryOfRow(int row) const { return GetItemCount() - 1 - row; }
  WorkingList& Entries() const { return entries_; }

  // The buttons' and the popup's operations.
  void Add();
  void Edit();
  void Delete();

  void EvKeyDown(UINT key, UINT repeatCount, UINT flags);
  void EvLButtonDown(UINT modKeys, const TPoint& point);
  void EvLButtonDblClk(UINT modKeys, const TPoint& point);
  void EvRButtonDown(UINT modKeys, const TPoint& point);
  void EvSetFocus(HWND lostFocus);

  DECLARE_RESPONSE_TABLE(ListPane);

 protected:
  // The entry dialogs; true on OK with `entry` filled (Edit gets the entry's current values).
  virtual bool RunInput(WorkingEntry& entry) = 0;
  virtual bool RunEdit(WorkingEntry& entry) = 0;
  // The texts of a row's columns; the entry's texts by default.
  virtual std::vector<std::string> Cells(const WorkingEntry& entry) const { return entry.texts; }
  // A click on a row's box: flips the box's flag. A pane whose box marks the list's default
  // overrides it.
  virtual void FlipBox(int row);

  // Shows an entry in a new row.
  void InsertRow(int row, const WorkingEntry& entry);
  // Shows the entry of a row again (deleted and inserted at the same place).
  void RefreshRow(int row);
  void SelectAndFocus(int row);
  void EnableEditDelete(bool enable);
  bool HasBoxes() const { return kind_.clearedIcon != 0; }

 private:
  // The row under a point of a press (beyond the last row when below it); -1 without rows.
  int RowAt(const TPoint& point) const;
  // The press's handling after the default processing.
  void Press(const TPoint& point);
  void EnableButton(int id, bool enable);

  WorkingList& entries_;
  PaneKind kind_;
  int selected_ = 0;
  bool english_ = true;
};

}  // namespace options
