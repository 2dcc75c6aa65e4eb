// TDC: what a window's Paint draws. The model has no pixels: Paint writes text runs at client
// positions with the window's font metrics, and the backend renders them (the headless backend
// records them). Only text output exists because only status lines are painted.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/win_ui_types.h"

struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAveCharWidth;
  LONG tmExternalLeading;
};

class TDC {
 public:
  struct TextRun {
    int x;
    int y;
    std::string text;  // ANSI
  };

  explicit TDC(const TEXTMETRIC& metrics) : metrics_(metrics) {}

  bool TextOut(int x, int y, const char* text, int count = -1) {
    if (text == nullptr) return false;
    runs_.push_back({x, y, count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count))});
    return true;
  }
  bool TextOut(const TPoint& p, const std::string& text) { return TextOut(p.x, p.y, text.c_str()); }
  bool GetTextMetrics(TEXTMETRIC& metrics) const {
    metrics = metrics_;
    return true;
  }

  const std::vector<TextRun>& Runs() const { return runs_; }

 private:
  TEXTMETRIC metrics_;
  std::vector<TextRun> runs_;
};
