// TComboBox: the list, the selection, the edit part and a person's typing and choices.
#include "platform/owl/combo_box.h"

#include "platform/owl/ansi_codec.h"
#include "platform/owl/backend.h"
#include "platform/owl/list_strings.h"

using owl::Change;

// Keeps the item list, the selected index and the edit text in step. The selection is -1 or a
// valid index, so inserting and deleting shift it along with its item. Program changes only
// refresh the view, while UserType and UserChoose update all state before they notify the parent,
// whose handlers therefore see the final values.
TComboBox::TComboBox(TWindow* parent, int resourceId) : TControl(parent, resourceId, owl::WindowKind::ComboBox) {}

int TComboBox::AddString(const char* text) {
  std::string item = text ? text : "";
  // Only this method honours the sort style; InsertString puts the item exactly where it is told.
  int index = IsSorted() ? owl::detail::SortedPosition(items_, item) : GetCount();
  return InsertString(item.c_str(), index);
}

int TComboBox::InsertString(const char* text, int index) {
  if (index < 0 || index > GetCount()) index = GetCount();
  items_.insert(items_.begin() + index, text ? text : "");
  // With item 2 selected, inserting at 1 or 2 moves the selection to 3. No selection (-1) stays
  // -1, as index is never negative here.
  if (selection_ >= index) ++selection_;
  NotifyView(Change::Items, -1);
  return index;
}

int TComboBox::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return CB_ERR;
  items_.erase(items_.begin() + index);
  // Deleting the selected item clears the selection but leaves title_ alone; deleting item 1 while
  // 3 is selected makes it 2.
  if (selection_ == index) {
    selection_ = -1;
  } else if (selection_ > index) {
    --selection_;
  }
  NotifyView(Change::Items, -1);
  return GetCount();
}

void TComboBox::ClearList() {
  items_.clear();
  selection_ = -1;
  title_.clear();
  NotifyView(Change::Items, -1);
  NotifyView(Change::Text);
}

std::string TComboBox::GetString(int index) const {
  return index >= 0 && index < GetCount() ? items_[index] : std::string();
}

int TComboBox::GetStringLen(int index) const {
  return index >= 0 && index < GetCount() ? static_cast<int>(items_[index].size()) : CB_ERR;
}

int TComboBox::FindString(const char* text, int startIndex) const {
  return owl::detail::FindListString(items_, text ? text : "", startIndex, false);
}

int TComboBox::FindStringExact(const char* text, int startIndex) const {
  return owl::detail::FindListString(items_, text ? text : "", startIndex, true);
}

int TComboBox::SetSelIndex(int index) {
  bool valid = index >= 0 && index < GetCount();
  selection_ = valid ? index : -1;
  title_ = valid ? items_[index] : std::string();
  NotifyView(Change::Selection, selection_);
  NotifyView(Change::Text);
  return valid ? index : CB_ERR;
}

int TComboBox::SetSelString(const char* prefix, int startIndex) {
  int index = FindString(prefix, startIndex);
  // No match leaves the current selection and text as they were, whereas a bad index given to
  // SetSelIndex clears both.
  if (index < 0) return CB_ERR;
  return SetSelIndex(index);
}

void TComboBox::SetTextLimit(int maxBytes) { limit_ = maxBytes <= 0 ? 0x7FFFFFFE : maxBytes; }

void TComboBox::ApplyText(const std::string& text) {
  if (IsDropDownList()) {
    // A drop-down list can only show one of its items, so a text without an exact match changes
    // nothing.
    int index = FindStringExact(text.c_str());
    if (index >= 0) SetSelIndex(index);
    return;
  }
  // Win32 keeps the list's selection and sends nothing for a programmatic text.
  title_ = text;
  NotifyView(Change::Text);
}

std::string TComboBox::CurrentText() const {
  // Read from the selected item rather than title_, so with no selection the text is empty.
  if (IsDropDownList()) return GetString(selection_);
  return title_;
}

bool TComboBox::UserType(const std::string& text) {
  if (IsDropDownList() || !AcceptsUserInput()) return false;
  SetFocusFromUser();
  title_ = std::string(owl::CutAnsi(text, static_cast<size_t>(limit_)));
  // Typing with the list closed leaves no item selected.
  selection_ = -1;
  NotifyView(Change::Text);
  NotifyView(Change::Selection, -1);
  NotifyParent(CBN_EDITCHANGE);
  return true;
}

bool TComboBox::UserChoose(int index) {
  if (!AcceptsUserInput() || index < 0 || index >= GetCount()) return false;
  SetFocusFromUser();
  selection_ = index;
  title_ = items_[index];
  NotifyView(Change::Selection, index);
  NotifyView(Change::Text);
  NotifyParent(CBN_SELCHANGE);
  NotifyParent(CBN_SELENDOK);
  return true;
}
