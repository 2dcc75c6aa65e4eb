// TStatic (a label, also a group box frame or an icon) and TGroupBox. Statics send nothing.
#pragma once

#include "platform/owl/control.h"

// Gives label controls short text calls that forward to the inherited window text functions;
// TGroupBox adds only a type name.
class TStatic : public TControl {
 public:
  TStatic(TWindow* parent, int resourceId) : TControl(parent, resourceId, owl::WindowKind::Static) {}

  // The constructor names Static, yet group boxes and icons are accepted too. TGroupBox inherits
  // this answer and so accepts a plain label as well.
  bool AcceptsKind(owl::WindowKind kind) const override {
    return kind == owl::WindowKind::Static || kind == owl::WindowKind::GroupBox ||
           kind == owl::WindowKind::Icon;
  }
  void SetText(const char* text) { SetWindowText(text); }
  void SetText(const std::string& text) { SetWindowText(text); }
  std::string GetText() const { return GetWindowText(); }
  int GetText(char* buffer, int size) const { return GetWindowText(buffer, size); }
  int GetTextLen() const { return GetWindowTextLength(); }
};

class TGroupBox : public TStatic {
 public:
  TGroupBox(TWindow* parent, int resourceId) : TStatic(parent, resourceId) {}
};
