// Names of the window kinds, for error messages and records.
#include "platform/owl/window_kind.h"

namespace owl {

// Turns a window kind into lower-case words for messages and records. Each result is a string
// literal, so the caller frees nothing and may keep the pointer.
const char* KindName(WindowKind kind) {
  switch (kind) {
    case WindowKind::Window: return "window";
    case WindowKind::FrameWindow: return "frame";
    case WindowKind::DecoratedFrame: return "decorated frame";
    case WindowKind::MessageBar: return "message bar";
    case WindowKind::Dialog: return "dialog";
    case WindowKind::PropertySheet: return "property sheet";
    case WindowKind::PropertyPage: return "property page";
    case WindowKind::Static: return "static";
    case WindowKind::GroupBox: return "group box";
    case WindowKind::Icon: return "icon";
    case WindowKind::Edit: return "edit";
    case WindowKind::CheckBox: return "check box";
    case WindowKind::RadioButton: return "radio button";
    case WindowKind::Button: return "button";
    case WindowKind::ComboBox: return "combo box";
    case WindowKind::ListBox: return "list box";
    case WindowKind::ListView: return "list view";
    case WindowKind::HotKey: return "hot key";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer; the result is
  // therefore never null.
  return "window";
}

}  // namespace owl
