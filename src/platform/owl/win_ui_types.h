// The Win32 window-system scalar types, points and rectangles, and the packing macros of message
// parameters. A window handle (HWND) is the model's own window object, so a handle and its
// TWindow are one thing here; a TWindow whose window is not created has no handle.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

class TWindow;
using HWND = TWindow*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using HINSTANCE = void*;
using COLORREF = DWORD;
using TResId = int;  // every resource of the system is numbered

inline constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
inline constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
inline constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(lo | (DWORD(hi) << 16)); }
// Coordinates are signed 16-bit in a packed LPARAM, as Win32 packs mouse positions.
inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<std::int16_t>(LOWORD(lp)); }
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<std::int16_t>(HIWORD(lp)); }
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (g << 8) | (DWORD(b) << 16); }

struct POINT {
  LONG x;
  LONG y;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct SIZE {
  LONG cx;
  LONG cy;
};

class TPoint : public POINT {
 public:
  constexpr TPoint() : POINT{0, 0} {}
  constexpr TPoint(int x_, int y_) : POINT{x_, y_} {}
  friend constexpr bool operator==(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }
};

class TSize : public SIZE {
 public:
  constexpr TSize() : SIZE{0, 0} {}
  constexpr TSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
};

class TRect : public RECT {
 public:
  constexpr TRect() : RECT{0, 0, 0, 0} {}
  constexpr TRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  // Win32 rectangles hold their left and top edges but not their right and bottom ones.
  constexpr bool Contains(const TPoint& p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  friend constexpr bool operator==(const TRect& a, const TRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

class TColor {
 public:
  constexpr TColor() = default;
  constexpr TColor(COLORREF value) : value_(value) {}
  constexpr TColor(BYTE r, BYTE g, BYTE b) : value_(RGB(r, g, b)) {}
  constexpr operator COLORREF() const { return value_; }

 private:
  COLORREF value_ = 0;
};
