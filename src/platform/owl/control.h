// TControl: the base of the controls. A control object is an alias of a control of its dialog's
// template, by id: the dialog gives it the template's kind, text, style and position when it makes
// its window (controls a dialog's class did not make itself are made by the dialog). Controls
// notify their parent the way Win32 controls do: WM_COMMAND with the control id and a code, or
// WM_NOTIFY with a record.
#pragma once

#include "platform/owl/resources.h"
#include "platform/owl/window.h"

class TControl : public TWindow {
 public:
  TControl(TWindow* parent, int resourceId, owl::WindowKind kind);

  owl::WindowKind Kind() const override { return kind_; }
  bool IsTopLevel() const override { return false; }

  // The template entry the control was made from (position and size in dialog units).
  const owl::ControlTemplate& GetTemplate() const { return template_; }
  // Whether an object of this class may stand for a template control of `kind`.
  virtual bool AcceptsKind(owl::WindowKind kind) const { return kind == kind_; }
  // Takes the template entry; the dialog calls this before it creates the control.
  virtual void AttachTemplate(const owl::ControlTemplate& entry);

 protected:
  // WM_COMMAND (id, code) to the parent, as a control's notification.
  void NotifyParent(UINT code);
  // WM_NOTIFY to the parent; the header's source fields are filled in here.
  LRESULT NotifyParent(NMHDR& header);

 private:
  owl::WindowKind kind_;
  owl::ControlTemplate template_;
};
