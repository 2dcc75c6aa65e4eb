// TMessageBar: a text bar along the bottom of a decorated frame. SetText may be called from any
// thread (a worker's progress texts); it is then applied on the UI thread, in order.
#pragma once

#include "platform/owl/window.h"

class TMessageBar : public TWindow {
 public:
  // fontPointSize: the bar font's size in points, 0 for the backend's default.
  explicit TMessageBar(TWindow* parent = nullptr, int fontPointSize = 0);

  owl::WindowKind Kind() const override { return owl::WindowKind::MessageBar; }

  void SetText(const char* text) { SetWindowText(text); }
  void SetText(const std::string& text) { SetWindowText(text); }
  std::string GetText() const { return GetWindowText(); }
  // A menu hint replaces the text while the menu is open; here it is simply the text.
  void SetHintText(const char* text) { SetWindowText(text); }
  int GetFontPointSize() const { return fontPointSize_; }

 private:
  int fontPointSize_;
};
