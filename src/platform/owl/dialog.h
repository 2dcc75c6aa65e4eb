// TDialog: a dialog made from a dialog template (resources.h). Creating it makes every control of
// the template, in template order: a control object the class made itself for an id (an alias,
// `new TEdit(this, 101)`) takes that control, the dialog makes objects for the rest; GetDlgItem
// and the other by-id helpers reach all of them. Execute runs the dialog modally and returns what
// ended it: IDOK (CmOk, the OK button, id 1), IDCANCEL (CmCancel, id 2, the close box, or the
// message loop's end) or another result given to Destroy / CloseWindow.
#pragma once

#include <memory>

#include "platform/owl/resources.h"
#include "platform/owl/window.h"

class TDialog : public TWindow {
 public:
  TDialog(TWindow* parent, TResId resId);

  owl::WindowKind Kind() const override { return owl::WindowKind::Dialog; }
  bool IsTopLevel() const override { return true; }

  int Execute();
  bool Create() override;  // modeless; throws TXOwl when the template is missing or does not fit
  void CloseWindow(int retVal = IDCANCEL) override { TWindow::CloseWindow(retVal); }

  virtual void CmOk();      // CloseWindow(IDOK)
  virtual void CmCancel();  // Destroy(IDCANCEL)

  TResId GetResourceId() const { return resId_; }
  const owl::DialogTemplate& GetTemplate() const;  // throws TXOwl when missing

  DECLARE_RESPONSE_TABLE(TDialog);

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void EvClose() override;
  void CreateTemplateControls() override;
  // Attaches or makes the control objects of the template (before the window is made).
  void PrepareControls();

 private:
  TResId resId_;
  mutable std::shared_ptr<const owl::DialogTemplate> template_;
  std::vector<TWindow*> madeControls_;  // objects the dialog made, not the class
  bool captionSet_ = false;
};
