// TPropertyPage: a dialog that lives in a sheet's tab and answers PSN_APPLY.
#include "platform/owl/property_sheet.h"

TPropertyPage::TPropertyPage(TPropertySheet* sheet, TResId resId, const char* title, TResId)
    : TDialog(sheet, resId), sheet_(sheet), tabTitle_(title ? title : "") {
  Attr.Style = WS_CHILD;  // shown when its tab is the sheet's active one
  if (sheet_) sheet_->AddPage(*this);
}

std::string TPropertyPage::GetTitle() const { return tabTitle_.empty() ? GetTemplate().caption : tabTitle_; }

int TPropertyPage::Apply(TNotify&) { return CanClose() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; }

bool TPropertyPage::Find(TEventInfo& ev) {
  if (ev.msg == WM_NOTIFY && ev.code == PSN_APPLY && ev.lParam != 0) {
    ev.result = Apply(*reinterpret_cast<TNotify*>(ev.lParam));
    return true;
  }
  return TDialog::Find(ev);
}
