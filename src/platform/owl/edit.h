// TEdit: a single-line or multi-line (ES_MULTILINE) edit, optionally a password (ES_PASSWORD),
// read-only or digits-only field. Notifications as Win32 sends them: setting the text by program
// sends EN_CHANGE to the parent of a single-line edit (a multi-line edit sends none); a person's
// typing sends EN_CHANGE always. The text limit (LimitText) applies to typing only: a program may
// set any text. Multi-line texts hold CR LF line ends.
#pragma once

#include "platform/owl/control.h"

class TEdit : public TControl {
 public:
  TEdit(TWindow* parent, int resourceId);

  void SetText(const char* text) { SetWindowText(text); }
  void SetText(const std::string& text) { SetWindowText(text); }
  std::string GetText() const { return GetWindowText(); }
  int GetText(char* buffer, int size) const { return GetWindowText(buffer, size); }
  int GetTextLen() const { return GetWindowTextLength(); }
  void Clear() { SetWindowText(""); }

  // At most maxBytes bytes may be typed; 0 lifts the limit (Win32's EM_LIMITTEXT).
  void LimitText(int maxBytes);
  int GetLimitText() const { return limit_; }

  bool IsPassword() const { return (Attr.Style & ES_PASSWORD) != 0; }
  bool IsMultiLine() const { return (Attr.Style & ES_MULTILINE) != 0; }
  bool IsReadOnly() const { return (Attr.Style & ES_READONLY) != 0; }
  void SetReadOnly(bool readOnly);
  // Set by typing, cleared by setting the text (EM_GETMODIFY).
  bool IsModified() const { return modified_; }
  void ClearModify() { modified_ = false; }

  // The person replaced the text by typing `text`: cut to the limit on a character boundary,
  // non-digits dropped in an ES_NUMBER field. False when the edit takes no input.
  bool UserType(const std::string& text);

 protected:
  void ApplyText(const std::string& text) override;

 private:
  int limit_ = 32767;  // Win32's limit of an edit that was never given one
  bool modified_ = false;
};
