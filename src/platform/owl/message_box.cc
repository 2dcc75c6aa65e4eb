// MessageBox and MessageBeep over the backend, and the button sets of the box types.
#include "platform/owl/message_box.h"

#include "platform/owl/backend.h"
#include "platform/owl/win_messages.h"

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  owl::MessageBoxRequest request{owner, text ? text : "", caption ? caption : "Error", type};
  return owl::GetBackend().MessageBox(request);
}

BOOL MessageBeep(UINT type) {
  owl::GetBackend().Beep(type);
  return 1;
}

namespace owl {

int MessageBoxButtons(UINT type, int buttons[3]) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons[0] = IDOK, buttons[1] = IDCANCEL;
      return 2;
    case MB_ABORTRETRYIGNORE:
      buttons[0] = IDABORT, buttons[1] = IDRETRY, buttons[2] = IDIGNORE;
      return 3;
    case MB_YESNOCANCEL:
      buttons[0] = IDYES, buttons[1] = IDNO, buttons[2] = IDCANCEL;
      return 3;
    case MB_YESNO:
      buttons[0] = IDYES, buttons[1] = IDNO;
      return 2;
    case MB_RETRYCANCEL:
      buttons[0] = IDRETRY, buttons[1] = IDCANCEL;
      return 2;
    default:
      buttons[0] = IDOK;
      return 1;
  }
}

int DefaultMessageBoxButton(UINT type) {
  int buttons[3];
  int count = MessageBoxButtons(type, buttons);
  int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  // A default button beyond the box's buttons falls back to the first, as Win32 does.
  return buttons[index < count ? index : 0];
}

}  // namespace owl
