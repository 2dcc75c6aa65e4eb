// TDialog: building the controls of a template, modal runs and the OK / Cancel commands.
#include "platform/owl/dialog.h"

#include <algorithm>
#include <string>

#include "platform/owl/button.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/exceptions.h"
#include "platform/owl/hot_key_control.h"
#include "platform/owl/list_box.h"
#include "platform/owl/list_window.h"
#include "platform/owl/static.h"

namespace {

// Turns a dialog template into control objects and runs the dialog on them. Create first has
// PrepareControls pair each template entry with an existing child or a new object from
// MakeControl, which throws for a kind it does not know, and only then makes the window. OK,
// Cancel and the close requests all arrive as commands through the response table.
TControl* MakeControl(owl::WindowKind kind, TWindow* parent, int id) {
  using owl::WindowKind;
  switch (kind) {
    case WindowKind::GroupBox: return new TGroupBox(parent, id);
    case WindowKind::Edit: return new TEdit(parent, id);
    case WindowKind::CheckBox: return new TCheckBox(parent, id);
    case WindowKind::RadioButton: return new TRadioButton(parent, id);
    case WindowKind::Button: return new TButton(parent, id);
    case WindowKind::ComboBox: return new TComboBox(parent, id);
    case WindowKind::ListBox: return new TListBox(parent, id);
    case WindowKind::ListView: return new TListWindow(parent, id);
    case WindowKind::HotKey: return new THotKey(parent, id);
    case WindowKind::Static:
    case WindowKind::Icon: return new TStatic(parent, id);
    default: throw TXOwl(std::string("a dialog template cannot hold a ") + owl::KindName(kind));
  }
}

}  // namespace

DEFINE_RESPONSE_TABLE1(TDialog, TWindow)
  EV_COMMAND(IDOK, CmOk),
  EV_COMMAND(IDCANCEL, CmCancel),
END_RESPONSE_TABLE;

TDialog::TDialog(TWindow* parent, TResId resId) : TWindow(parent, nullptr), resId_(resId) {
  Attr.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
}

// Looks the resource up on first use and keeps it; a failed lookup throws and is tried again on
// the next call.
const owl::DialogTemplate& TDialog::GetTemplate() const {
  if (!template_) {
    template_ = owl::FindDialogResource(resId_);
    if (!template_) throw TXOwl("dialog resource " + std::to_string(resId_) + " not found");
  }
  return *template_;
}

bool TDialog::Create() {
  if (IsWindow()) return true;
  PrepareControls();
  return TWindow::Create();
}

int TDialog::Execute() { return ExecuteModal(); }

void TDialog::PrepareControls() {
  const owl::DialogTemplate& dialog = GetTemplate();
  // The template's caption is used only at the first preparation and only if no title was set, so
  // a title emptied later stays empty.
  if (!captionSet_ && title_.empty()) title_ = dialog.caption;
  captionSet_ = true;
  // The objects made for an earlier window are made again: no handler can be running in them.
  std::vector<TWindow*> made;
  made.swap(madeControls_);
  for (TWindow* control : made) delete control;

  std::vector<TWindow*> ordered;
  for (const owl::ControlTemplate& entry : dialog.controls) {
    TControl* control = nullptr;
    // Entries with id -1 cannot be told apart by id, so they always get a new object.
    if (entry.id != -1) {
      for (TWindow* child : GetChildren()) {
        TControl* alias = dynamic_cast<TControl*>(child);
        // Skipping children already taken lets two entries with the same id go to two different
        // objects, in child order.
        if (alias && alias->GetId() == entry.id &&
            std::find(ordered.begin(), ordered.end(), child) == ordered.end()) {
          control = alias;
          break;
        }
      }
    }
    if (control && !control->AcceptsKind(entry.kind)) {
      throw TXOwl("control " + std::to_string(entry.id) + " of dialog " + std::to_string(resId_) +
                  " is a " + owl::KindName(entry.kind));
    }
    if (control == nullptr) {
      control = MakeControl(entry.kind, this, entry.id);
      madeControls_.push_back(control);
    }
    control->AttachTemplate(entry);
    ordered.push_back(control);
  }
  // Whatever no entry claimed is checked here: a leftover control is an error, while other child
  // windows are kept after the template's controls.
  for (TWindow* child : GetChildren()) {
    if (std::find(ordered.begin(), ordered.end(), child) != ordered.end()) continue;
    if (dynamic_cast<TControl*>(child)) {
      throw TXOwl("control " + std::to_string(child->GetId()) + " is not in dialog " + std::to_string(resId_));
    }
    ordered.push_back(child);
  }
  // Template order matters beyond looks: radio button groups are found by walking the siblings in
  // order.
  MoveChildren(ordered);
}

void TDialog::CreateTemplateControls() {
  // Iterates over a copy, so a child list that changes during Create does not disturb the loop.
  std::vector<TWindow*> children = GetChildren();
  for (TWindow* child : children) {
    if (dynamic_cast<TControl*>(child)) child->Create();
  }
}

void TDialog::CmOk() { CloseWindow(IDOK); }

void TDialog::CmCancel() { Destroy(IDCANCEL); }

// Sent as a command rather than calling CmCancel, so a derived class's own table entry for
// IDCANCEL is honoured.
void TDialog::EvClose() { SendMessage(WM_COMMAND, IDCANCEL, 0); }

// The system uses the low four bits of wParam itself, so they are masked off before comparing:
// 0xF063 becomes 0xF060, SC_CLOSE.
LRESULT TDialog::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The close box of a dialog is its Cancel command.
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return SendMessage(WM_COMMAND, IDCANCEL, 0);
  return TWindow::DefWindowProc(msg, wParam, lParam);
}
