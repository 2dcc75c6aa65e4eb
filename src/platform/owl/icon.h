// Icons: LoadIcon/DestroyIcon of icon resources (resources.h), TIcon (an icon object that owns
// its handle) and TImageList (an ordered list of icons, such as a list view's state images).
// The model knows icons by resource number; the backend draws them.
#pragma once

#include <vector>

#include "platform/owl/win_ui_types.h"

struct IconHandle {
  int resourceId;
};
using HICON = IconHandle*;

inline constexpr int MAKEINTRESOURCE(int id) { return id; }

// Null when no icon resource has that number.
HICON LoadIcon(HINSTANCE instance, int resourceId);
BOOL DestroyIcon(HICON icon);

class TIcon {
 public:
  // Throws TXOwl when the icon resource does not exist.
  TIcon(HINSTANCE instance, TResId resourceId);
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;
  ~TIcon();

  operator HICON() const { return handle_; }
  int GetResourceId() const { return handle_->resourceId; }

 private:
  HICON handle_;
};

inline constexpr UINT ILC_COLOR4 = 0x0004;
inline constexpr UINT ILC_MASK = 0x0001;

class TImageList {
 public:
  TImageList(const TSize& imageSize, UINT flags, int initCount, int growBy);

  int Add(const TIcon& icon);  // the icon's index
  int GetImageCount() const { return static_cast<int>(icons_.size()); }
  int GetIconId(int index) const;  // resource number of an image, 0 when there is none
  const TSize& GetImageSize() const { return size_; }

 private:
  TSize size_;
  std::vector<int> icons_;
};
