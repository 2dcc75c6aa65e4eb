// TControl: template attachment and parent notifications.
#include "platform/owl/control.h"

// A control starts with a placeholder template entry that AttachTemplate later replaces, along
// with its kind, id, style, position and text. Notifications reach the parent only while both
// windows exist.
TControl::TControl(TWindow* parent, int resourceId, owl::WindowKind kind)
    : TWindow(parent, nullptr), kind_(kind), template_{kind, resourceId, "", 0, 0, 0, 0, 0} {
  Attr.Id = resourceId;
}

void TControl::AttachTemplate(const owl::ControlTemplate& entry) {
  template_ = entry;
  kind_ = entry.kind;
  Attr.Id = entry.id;
  Attr.Style = entry.style | WS_CHILD | WS_VISIBLE;
  Attr.X = entry.x, Attr.Y = entry.y, Attr.W = entry.cx, Attr.H = entry.cy;
  title_ = entry.text;
}

void TControl::NotifyParent(UINT code) {
  TWindow* parent = GetParent();
  if (!IsWindow() || parent == nullptr || !parent->IsWindow()) return;
  // The id goes in the low word and the code in the high word: id 101 with EN_CHANGE (0x0300)
  // gives 0x03000065.
  parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Attr.Id), static_cast<WORD>(code)),
                      reinterpret_cast<LPARAM>(this));
}

LRESULT TControl::NotifyParent(NMHDR& header) {
  TWindow* parent = GetParent();
  if (!IsWindow() || parent == nullptr || !parent->IsWindow()) return 0;
  header.hwndFrom = this;
  header.idFrom = static_cast<UINT_PTR>(Attr.Id);
  return parent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}
