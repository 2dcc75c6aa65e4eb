// TEdit: text, limits and typing.
#include "platform/owl/edit.h"

#include <cctype>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/backend.h"

// Text set by the program clears the modified flag and ignores the limit; typed text is filtered,
// cut and marks the edit modified. Both store the text before notifying the parent.
TEdit::TEdit(TWindow* parent, int resourceId) : TControl(parent, resourceId, owl::WindowKind::Edit) {}

void TEdit::LimitText(int maxBytes) { limit_ = maxBytes <= 0 ? 0x7FFFFFFE : maxBytes; }

void TEdit::SetReadOnly(bool readOnly) {
  Attr.Style = readOnly ? (Attr.Style | ES_READONLY) : (Attr.Style & ~ES_READONLY);
  NotifyView(owl::Change::Enabled);
}

void TEdit::ApplyText(const std::string& text) {
  title_ = text;
  modified_ = false;
  NotifyView(owl::Change::Text);
  if (!IsMultiLine()) NotifyParent(EN_CHANGE);
}

bool TEdit::UserType(const std::string& text) {
  if (!AcceptsUserInput() || IsReadOnly()) return false;
  SetFocusFromUser();
  std::string typed;
  if (Attr.Style & ES_NUMBER) {
    for (char c : text) {
      if (std::isdigit(static_cast<unsigned char>(c))) typed += c;
    }
  } else {
    typed = text;
  }
  // Digits are filtered before the cut, so dropped characters don't use up the limit: with a limit
  // of 3, "a12b34" becomes "1234", then "123", and EN_MAXTEXT precedes EN_CHANGE.
  std::string_view kept = owl::CutAnsi(typed, static_cast<size_t>(limit_));
  bool cut = kept.size() < typed.size();
  title_ = std::string(kept);
  modified_ = true;
  NotifyView(owl::Change::Text);
  if (cut) NotifyParent(EN_MAXTEXT);
  NotifyParent(EN_CHANGE);
  return true;
}
