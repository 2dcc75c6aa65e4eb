// Menus: items, their states, resources and tracking a popup.
#include "platform/owl/menu.h"

#include <string>

#include "platform/owl/backend.h"
#include "platform/owl/exceptions.h"
#include "platform/owl/resources.h"
#include "platform/owl/window.h"

namespace {

// Depth first, in menu order, so with duplicate ids the first match wins. A submenu item's own id
// is never compared; only its contents are searched.
const TMenuItem* FindIn(const std::vector<TMenuItem>& items, UINT id) {
  for (const TMenuItem& item : items) {
    if (item.flags & MF_POPUP) {
      if (const TMenuItem* found = FindIn(item.popup, id)) return found;
    } else if (!(item.flags & MF_SEPARATOR) && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

// Zero can't mean "absent", because it is a valid state: enabled and unchecked.
constexpr UINT kAbsent = 0xFFFFFFFF;

}  // namespace

TMenu::TMenu(TResId menuResId) {
  auto items = owl::FindMenuResource(menuResId);
  if (!items) throw TXOwl("menu resource " + std::to_string(menuResId) + " not found");
  items_ = *items;
}

bool TMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, const char* text) {
  TMenuItem item;
  // MF_BYPOSITION only says how to look an item up; stored here, it would come back from
  // GetMenuState as part of the item's state.
  item.flags = flags & ~MF_BYPOSITION;
  item.text = text ? text : "";
  if (flags & MF_POPUP) {
    const TMenu* popup = reinterpret_cast<const TMenu*>(idOrPopup);
    if (popup == nullptr) return false;
    // Items appended to the submenu after this call do not appear in this menu.
    item.popup = popup->Items();
  } else if (!(flags & MF_SEPARATOR)) {
    item.id = static_cast<UINT>(idOrPopup);
  }
  items_.push_back(std::move(item));
  return true;
}

UINT TMenu::GetMenuItemID(int pos) const {
  if (pos < 0 || pos >= GetMenuItemCount()) return kAbsent;
  const TMenuItem& item = items_[pos];
  if (item.flags & MF_POPUP) return kAbsent;
  return (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

UINT TMenu::GetMenuState(UINT item, UINT flags) const {
  const TMenuItem* found = const_cast<TMenu*>(this)->Locate(item, flags);
  return found ? found->flags : kAbsent;
}

// A position counts only this menu's own items, separators included, and never reaches into a
// submenu.
TMenuItem* TMenu::Locate(UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) return item < items_.size() ? &items_[item] : nullptr;
  return const_cast<TMenuItem*>(FindIn(items_, item));
}

// One argument carries both the lookup mode and the new state: CheckMenuItem(2, MF_BYPOSITION |
// MF_CHECKED) checks the third item, and without MF_CHECKED the same call clears it.
DWORD TMenu::CheckMenuItem(UINT item, UINT check) {
  TMenuItem* found = Locate(item, check);
  if (found == nullptr) return kAbsent;
  DWORD previous = found->flags & MF_CHECKED;
  found->flags = (found->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

DWORD TMenu::EnableMenuItem(UINT item, UINT enable) {
  TMenuItem* found = Locate(item, enable);
  if (found == nullptr) return kAbsent;
  DWORD previous = found->flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together and the others kept: flags 0x0009 (checked, grayed) with
  // MF_ENABLED become 0x0008, and 0x0001 is returned.
  found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

const TMenuItem* TMenu::FindItem(UINT id) const { return FindIn(items_, id); }

int TPopupMenu::TrackPopupMenu(UINT flags, const TPoint& point, int, HWND owner, const TRect*) const {
  if (owner == nullptr || !owner->IsWindow()) return 0;
  UINT chosen = owl::GetBackend().TrackPopupMenu(*this, flags, point, owner);
  const TMenuItem* item = chosen ? FindItem(chosen) : nullptr;
  // An id the backend reports but this menu lacks also counts as no choice.
  if (item == nullptr || (item->flags & (MF_GRAYED | MF_DISABLED))) chosen = 0;
  if (flags & TPM_RETURNCMD) return static_cast<int>(chosen);
  // Win32 posts the command once the menu has closed.
  if (chosen) owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return 1;
}
