// Menus: TMenu (a menu bar or a menu resource's items) and TPopupMenu (a context menu tracked at
// a screen point). Items carry Win32's MF_* flags. A popup's chosen command is posted to its owner
// window as WM_COMMAND (TPM_RETURNCMD returns it instead); the owner's table handles it, or it is
// routed on to the owner's parents and the application (window.h). A grayed or disabled item is
// never chosen.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/win_ui_types.h"

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct TMenuItem {
  UINT flags = MF_STRING;      // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP
  UINT id = 0;                 // command id (0 for separators and submenus)
  std::string text;            // ANSI, with '&' before the mnemonic and "\t" before a key name
  std::vector<TMenuItem> popup;  // the submenu of an MF_POPUP item
};

class TMenu;
using HMENU = const TMenu*;

class TMenu {
 public:
  TMenu() = default;
  explicit TMenu(std::vector<TMenuItem> items) : items_(std::move(items)) {}
  // A menu resource; throws TXOwl when it does not exist.
  explicit TMenu(TResId menuResId);

  // MF_STRING (id, text), MF_SEPARATOR, MF_POPUP (idOrPopup is the HMENU of a submenu, copied).
  bool AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
  int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
  UINT GetMenuItemID(int pos) const;  // 0 for a separator, 0xFFFFFFFF for a submenu or no item
  // MF_* state of an item by command (searching submenus) or by position; 0xFFFFFFFF when absent.
  UINT GetMenuState(UINT item, UINT flags = MF_BYCOMMAND) const;
  // Previous check or enable state, or 0xFFFFFFFF when the item does not exist.
  DWORD CheckMenuItem(UINT item, UINT check);
  DWORD EnableMenuItem(UINT item, UINT enable);
  const std::vector<TMenuItem>& Items() const { return items_; }
  // The item of a command id, searching submenus; null when absent.
  const TMenuItem* FindItem(UINT id) const;
  HMENU GetHandle() const { return this; }

 private:
  TMenuItem* Locate(UINT item, UINT flags);

  std::vector<TMenuItem> items_;
};

class TPopupMenu : public TMenu {
 public:
  TPopupMenu() = default;

  // Shows the menu at a screen point for `owner`; returns the chosen command with TPM_RETURNCMD
  // (0 for none), else nonzero once the menu was shown.
  int TrackPopupMenu(UINT flags, const TPoint& point, int reserved, HWND owner,
                     const TRect* rect = nullptr) const;
  int TrackPopupMenu(UINT flags, int x, int y, int reserved, HWND owner, const TRect* rect = nullptr) const {
    return TrackPopupMenu(flags, TPoint(x, y), reserved, owner, rect);
  }
};
