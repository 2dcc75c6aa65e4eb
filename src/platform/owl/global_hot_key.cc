// The table of registered hot keys and the delivery of a press.
#include "platform/owl/global_hot_key.h"

#include <vector>

#include "platform/owl/backend.h"
#include "platform/owl/ui_thread.h"
#include "platform/owl/window.h"
#include "platform/owl/window_registry.h"

namespace {

struct HotKey {
  HWND owner;
  int id;
  UINT modifiers;
  UINT vk;
  // Identifies the grab to the backend. The id can't serve for that, since two windows may use the
  // same one.
  int handle;
};

std::vector<HotKey>& Keys() {
  static std::vector<HotKey> keys;
  return keys;
}

int nextHandle = 1;

}  // namespace

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk) {
  if (window == nullptr || !window->IsWindow()) return 0;
  // Other bits are dropped before the comparison, so 0x4002 becomes 0x0002 and clashes with a
  // plain MOD_CONTROL registration of the same vk.
  modifiers &= MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;
  for (const HotKey& key : Keys()) {
    if ((key.owner == window && key.id == id) || (key.modifiers == modifiers && key.vk == vk)) return 0;
  }
  // The number is used up even when the grab fails, so a handle isn't shared by two attempts.
  int handle = nextHandle++;
  if (!owl::GetBackend().GrabHotKey(handle, modifiers, vk)) return 0;
  Keys().push_back(HotKey{window, id, modifiers, vk, handle});
  return 1;
}

BOOL UnregisterHotKey(HWND window, int id) {
  auto& keys = Keys();
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it->owner == window && it->id == id) {
      owl::GetBackend().ReleaseHotKey(it->handle);
      keys.erase(it);
      return 1;
    }
  }
  return 0;
}

namespace owl {

void HotKeyPressed(int hotKey) {
  // The table is searched when the posted work runs, not when the key is pressed: a key
  // unregistered in between is silently dropped.
  PostToUiThread([hotKey] {
    for (const ::HotKey& key : Keys()) {
      if (key.handle == hotKey && key.owner->IsWindow()) {
        key.owner->SendMessage(WM_HOTKEY, static_cast<WPARAM>(key.id),
                               MAKELPARAM(static_cast<int>(key.modifiers), static_cast<int>(key.vk)));
        // The handler may have registered or unregistered keys, which invalidates the loop's
        // iterators, so the loop must not go on.
        return;
      }
    }
  });
}

namespace detail {

void ReleaseHotKeys(TWindow* owner) {
  auto& keys = Keys();
  for (auto it = keys.begin(); it != keys.end();) {
    if (it->owner == owner) {
      // The backend may already be gone when a window is destroyed; the entry is removed either
      // way.
      if (Backend* backend = CurrentBackend()) backend->ReleaseHotKey(it->handle);
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace detail
}  // namespace owl
