// TComboBox: a simple, drop-down (CBS_DROPDOWN, an edit with a list) or drop-down list
// (CBS_DROPDOWNLIST, a list only) combo box, optionally sorted (CBS_SORT, ASCII case-insensitive).
// Notifications as Win32 sends them: nothing for programmatic changes (strings, selection, text);
// a person's typing in the edit part sends CBN_EDITCHANGE; a person's choice from the list sends
// CBN_SELCHANGE and then CBN_SELENDOK. The text limit applies to typing only.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/control.h"

class TComboBox : public TControl {
 public:
  TComboBox(TWindow* parent, int resourceId);

  int AddString(const char* text);           // index of the new item (its sorted place)
  int InsertString(const char* text, int index);  // -1 appends
  int DeleteString(int index);               // items left, or CB_ERR
  void ClearList();                          // also empties the edit part
  int GetCount() const { return static_cast<int>(items_.size()); }
  std::string GetString(int index) const;
  int GetStringLen(int index) const;
  // First item from startIndex + 1 on that begins with (FindString) or equals (FindStringExact)
  // the text, ASCII case-insensitive, wrapping around; CB_ERR when none.
  int FindString(const char* text, int startIndex = -1) const;
  int FindStringExact(const char* text, int startIndex = -1) const;

  int GetSelIndex() const { return selection_; }
  // Selects an item and shows it in the edit part; -1 or an index out of range clears both.
  int SetSelIndex(int index);
  int SetSelString(const char* prefix, int startIndex = -1);

  // The edit part (a drop-down list: the selected item). Setting the text of a drop-down list
  // selects the item of that text, if there is one.
  void SetText(const char* text) { SetWindowText(text); }
  std::string GetText() const { return GetWindowText(); }
  int GetText(char* buffer, int size) const { return GetWindowText(buffer, size); }
  int GetTextLen() const { return GetWindowTextLength(); }
  void SetTextLimit(int maxBytes);  // typing only; 0 lifts the limit

  DWORD GetComboType() const { return Attr.Style & CBS_TYPEMASK; }
  bool IsDropDownList() const { return GetComboType() == CBS_DROPDOWNLIST; }
  bool IsSorted() const { return (Attr.Style & CBS_SORT) != 0; }

  // A person's input.
  bool UserType(const std::string& text);  // the edit part's new text
  bool UserChoose(int index);              // an item of the list

 protected:
  void ApplyText(const std::string& text) override;
  std::string CurrentText() const override;

 private:
  std::vector<std::string> items_;
  int selection_ = -1;
  int limit_ = 0x7FFFFFFE;
};
