// Buttons: TButton (push button), TCheckBox and TRadioButton. A person's click sends BN_CLICKED
// to the parent, after an automatic box has toggled and an automatic radio button has checked
// itself and cleared the other automatic radio buttons of its group (the controls from one with
// WS_GROUP up to the next one with WS_GROUP, in template order). Setting the check by program
// (SetCheck, CheckDlgButton, CheckRadioButton) sends nothing.
#pragma once

#include "platform/owl/control.h"

inline constexpr UINT BF_UNCHECKED = 0;
inline constexpr UINT BF_CHECKED = 1;
inline constexpr UINT BF_GRAYED = 2;

class TButton : public TControl {
 public:
  TButton(TWindow* parent, int resourceId);

  bool IsDefault() const { return (Attr.Style & BS_TYPEMASK) == BS_DEFPUSHBUTTON; }
  virtual bool UserClick();

 protected:
  TButton(TWindow* parent, int resourceId, owl::WindowKind kind) : TControl(parent, resourceId, kind) {}
};

class TCheckBox : public TButton {
 public:
  TCheckBox(TWindow* parent, int resourceId);

  // A box object may stand for a radio button of the template, as in the class library.
  bool AcceptsKind(owl::WindowKind kind) const override {
    return kind == owl::WindowKind::CheckBox || kind == owl::WindowKind::RadioButton;
  }
  void AttachTemplate(const owl::ControlTemplate& entry) override;

  void Check() { SetCheck(BF_CHECKED); }
  void Uncheck() { SetCheck(BF_UNCHECKED); }
  void Toggle() { SetCheck(check_ == BF_CHECKED ? BF_UNCHECKED : BF_CHECKED); }
  UINT GetCheck() const { return check_; }
  void SetCheck(UINT state);
  bool IsAutomatic() const;

  bool UserClick() override;

 protected:
  TCheckBox(TWindow* parent, int resourceId, owl::WindowKind kind) : TButton(parent, resourceId, kind) {}

 private:
  void CheckInGroup();

  UINT check_ = BF_UNCHECKED;
};

class TRadioButton : public TCheckBox {
 public:
  TRadioButton(TWindow* parent, int resourceId);

  bool AcceptsKind(owl::WindowKind kind) const override { return kind == owl::WindowKind::RadioButton; }
};
