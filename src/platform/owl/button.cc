// Push buttons, check boxes and radio buttons: check state and a person's clicks.
#include "platform/owl/button.h"

#include "platform/owl/backend.h"

// A click is refused outright when input isn't accepted; otherwise focus moves first, an automatic
// box updates its check, and the parent hears last, so its handler already reads the new state.
// Check changes made by the program go through SetCheck, which tells only the view.
TButton::TButton(TWindow* parent, int resourceId) : TControl(parent, resourceId, owl::WindowKind::Button) {}

bool TButton::UserClick() {
  if (!AcceptsUserInput()) return false;
  SetFocusFromUser();
  NotifyParent(BN_CLICKED);
  return true;
}

TCheckBox::TCheckBox(TWindow* parent, int resourceId) : TButton(parent, resourceId, owl::WindowKind::CheckBox) {}

void TCheckBox::AttachTemplate(const owl::ControlTemplate& entry) {
  TButton::AttachTemplate(entry);
  // A template that names no button type gets the automatic one of its kind.
  if ((Attr.Style & BS_TYPEMASK) == 0) {
    Attr.Style |= entry.kind == owl::WindowKind::RadioButton ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX;
  }
}

bool TCheckBox::IsAutomatic() const {
  DWORD type = Attr.Style & BS_TYPEMASK;
  return type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON || type == 0;
}

void TCheckBox::SetCheck(UINT state) {
  if (state == check_) return;
  check_ = state;
  NotifyView(owl::Change::Check);
}

bool TCheckBox::UserClick() {
  if (!AcceptsUserInput()) return false;
  SetFocusFromUser();
  if (IsAutomatic()) {
    // Kind comes from the attached template entry, so a plain TCheckBox standing for a radio
    // button also takes the group path.
    if (Kind() == owl::WindowKind::RadioButton) {
      CheckInGroup();
    } else {
      Toggle();
    }
  }
  NotifyParent(BN_CLICKED);
  return true;
}

// Walks back from this button to the nearest WS_GROUP sibling, or to index 0, then forward until
// the next one. With WS_GROUP at 2 and 5, a click on 4 covers 2 to 4. Other kinds of control are
// skipped without ending the group.
void TCheckBox::CheckInGroup() {
  const std::vector<TWindow*>& siblings = GetParent()->GetChildren();
  size_t self = 0;
  while (self < siblings.size() && siblings[self] != this) ++self;
  size_t first = self;
  while (first > 0 && (siblings[first]->Attr.Style & WS_GROUP) == 0) --first;
  for (size_t i = first; i < siblings.size(); ++i) {
    if (i > first && (siblings[i]->Attr.Style & WS_GROUP) != 0) break;
    TCheckBox* box = dynamic_cast<TCheckBox*>(siblings[i]);
    if (box && box != this && box->Kind() == owl::WindowKind::RadioButton &&
        (box->Attr.Style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
      box->SetCheck(BF_UNCHECKED);
    }
  }
  SetCheck(BF_CHECKED);
}

TRadioButton::TRadioButton(TWindow* parent, int resourceId)
    : TCheckBox(parent, resourceId, owl::WindowKind::RadioButton) {}
