// The tray icon table behind Shell_NotifyIcon, tray clicks and the tray host's restart.
#include "platform/owl/tray_icon.h"

#include <cstring>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/ui_thread.h"
#include "platform/owl/window.h"
#include "platform/owl/window_registry.h"

namespace {

// What a call asks for, read from the caller's record at once: the caller may destroy its icon
// handle as soon as the call returns.
struct TrayRequest {
  DWORD message;
  HWND owner;
  UINT id;
  UINT flags;
  UINT callbackMessage;
  // 0 when the record carried no icon handle.
  int iconId;
  std::string tip;
};

// No lock guards this table: Shell_NotifyIcon moves calls from other threads to the UI thread
// before they reach it.
std::vector<owl::TrayIconState>& Icons() {
  static std::vector<owl::TrayIconState> icons;
  return icons;
}

// The window and the id together identify an icon, so two windows can both use id 1.
std::vector<owl::TrayIconState>::iterator FindIcon(HWND owner, UINT id) {
  auto& icons = Icons();
  for (auto it = icons.begin(); it != icons.end(); ++it) {
    if (it->owner == owner && it->id == id) return it;
  }
  return icons.end();
}

BOOL Apply(const TrayRequest& request) {
  auto& icons = Icons();
  auto it = FindIcon(request.owner, request.id);
  switch (request.message) {
    case NIM_ADD: {
      // The order of the tests matters: a serial of 0 ends the condition before the owner pointer
      // is dereferenced, since a posted request can run after its window is gone.
      if (it != icons.end() || owl::detail::SerialOf(request.owner) == 0 || !request.owner->IsWindow()) return 0;
      owl::TrayIconState icon{request.owner, request.id, 0, 0, ""};
      if (request.flags & NIF_MESSAGE) icon.callbackMessage = request.callbackMessage;
      if (request.flags & NIF_ICON) icon.iconId = request.iconId;
      if (request.flags & NIF_TIP) icon.tip = request.tip;
      // The entry is stored only once the backend has accepted the icon, so a refused add can be
      // tried again without counting as a duplicate.
      if (!owl::GetBackend().TrayAdd(icon)) return 0;
      icons.push_back(icon);
      return 1;
    }
    case NIM_MODIFY:
      if (it == icons.end()) return 0;
      // Fields without their flag keep their old values: NIF_TIP alone changes the tip, and the
      // backend still gets the full merged record.
      if (request.flags & NIF_MESSAGE) it->callbackMessage = request.callbackMessage;
      if (request.flags & NIF_ICON) it->iconId = request.iconId;
      if (request.flags & NIF_TIP) it->tip = request.tip;
      return owl::GetBackend().TrayModify(*it);
    case NIM_DELETE:
      if (it == icons.end()) return 0;
      owl::GetBackend().TrayDelete(*it);
      icons.erase(it);
      return 1;
    case NIM_SETVERSION:
      return it != icons.end();
    default:
      return 0;
  }
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data) {
  if (data == nullptr) return 0;
  TrayRequest request{message, data->hWnd, data->uID, data->uFlags, data->uCallbackMessage,
                      data->hIcon ? data->hIcon->resourceId : 0, ""};
  // A tip may fill all 128 bytes without a terminator, so the scan is bounded; the text is then
  // cut to at most 127 bytes.
  size_t length = strnlen(data->szTip, sizeof data->szTip);
  request.tip = std::string(owl::CutAnsi(std::string_view(data->szTip, length), sizeof data->szTip - 1));
  if (!owl::IsUiThread()) {
    // The request is captured by value because the local is gone when the work runs. Apply's
    // result is then not reported to the caller.
    owl::PostToUiThread([request] { Apply(request); });
    return 1;
  }
  return Apply(request);
}

namespace owl {

std::vector<TrayIconState> TrayIcons() { return Icons(); }

void TrayIconClicked(HWND owner, UINT id, UINT mouseMessage) {
  auto it = FindIcon(owner, id);
  if (it == Icons().end() || it->callbackMessage == 0) return;
  owner->PostMessage(it->callbackMessage, id, static_cast<LPARAM>(mouseMessage));
}

void TrayHostRestarted() {
  // Cleared first, or a window that adds its icon again would be refused as a duplicate.
  Icons().clear();
  const UINT taskbarCreated = RegisterWindowMessage("TaskbarCreated");
  for (TWindow* window : detail::AllWindows()) {
    if (window->IsWindow() && !IsControlKind(window->Kind())) window->PostMessage(taskbarCreated, 0, 0);
  }
}

namespace detail {

void ReleaseTrayIcons(TWindow* owner) {
  auto& icons = Icons();
  for (auto it = icons.begin(); it != icons.end();) {
    if (it->owner == owner) {
      if (Backend* backend = CurrentBackend()) backend->TrayDelete(*it);
      // The entry goes even when no backend is left; erase already yields the next position, so
      // only the other branch advances.
      it = icons.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace detail
}  // namespace owl
