// Icon handles and image lists over the icon resources.
#include "platform/owl/icon.h"

#include <string>

#include "platform/owl/exceptions.h"
#include "platform/owl/resources.h"

// Creates and frees icon handles that carry only a resource number, and keeps image lists as plain
// vectors of those numbers.
HICON LoadIcon(HINSTANCE, int resourceId) {
  if (!owl::FindIconResource(resourceId)) return nullptr;
  return new IconHandle{resourceId};
}

BOOL DestroyIcon(HICON icon) {
  delete icon;
  return icon != nullptr;
}

TIcon::TIcon(HINSTANCE instance, TResId resourceId) : handle_(LoadIcon(instance, resourceId)) {
  if (handle_ == nullptr) throw TXOwl("icon resource " + std::to_string(resourceId) + " not found");
}

TIcon::~TIcon() { DestroyIcon(handle_); }

TImageList::TImageList(const TSize& imageSize, UINT, int initCount, int) : size_(imageSize) {
  // A negative count would turn into a huge size_t, so it reserves nothing.
  icons_.reserve(initCount > 0 ? static_cast<size_t>(initCount) : 0);
}

int TImageList::Add(const TIcon& icon) {
  // Stores the number and not the handle, so the icon may be destroyed after this call.
  icons_.push_back(icon.GetResourceId());
  return GetImageCount() - 1;
}

int TImageList::GetIconId(int index) const {
  return index >= 0 && index < GetImageCount() ? icons_[index] : 0;
}
