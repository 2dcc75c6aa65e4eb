// TPropertySheet and TPropertyPage: a tabbed sheet of pages with OK, Cancel and Apply.
//
// A page's window (and so its SetupWindow) is made the first time the page is shown: by Execute
// for the start page, by a tab click, or by SelectPage, which may be called from inside a page's
// SetupWindow (the page being set up counts as made, so selecting it again does not make it
// twice). OK and Apply send PSN_APPLY to every page made so far, in page order, whether it changed
// or not; a page that answers PSNRET_INVALID stops the chain and is shown, one that answers
// PSNRET_INVALID_NOCHANGEPAGE stops the chain with the shown page kept; either way the sheet stays
// open. When all accept, OK closes the sheet (Execute returns IDOK) and Apply marks every page
// unchanged. PageChanged / PageUnchanged drive the Apply button, CancelToClose disables Cancel and
// makes OK read "Close". PressButton is posted: it acts after the handler that called it returns.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/dialog.h"

class TPropertyPage;

class TPropertySheet : public TWindow {
 public:
  TPropertySheet(TWindow* parent, const char* title, UINT startPage = 0, bool isWizard = false,
                 DWORD flags = PSH_DEFAULT);
  ~TPropertySheet() override;

  owl::WindowKind Kind() const override { return owl::WindowKind::PropertySheet; }
  bool IsTopLevel() const override { return true; }

  // A page made with this sheet as parent is added by its constructor; adding it again does nothing.
  void AddPage(TPropertyPage& page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  TPropertyPage* GetPage(int index) const;
  int GetPageIndex(const TPropertyPage& page) const;  // -1 when not a page of this sheet
  int GetActivePageIndex() const { return active_; }
  TPropertyPage* GetCurrentPage() const { return GetPage(active_); }

  int Execute();  // IDOK or IDCANCEL
  bool SelectPage(int index);
  bool SelectPage(TPropertyPage& page) { return SelectPage(GetPageIndex(page)); }
  void PressButton(int button);  // PSBTN_OK, PSBTN_CANCEL, PSBTN_APPLYNOW
  void CancelToClose();
  void PageChanged(const TPropertyPage& page);
  void PageUnchanged(const TPropertyPage& page);

  bool IsApplyEnabled() const;
  bool IsCancelEnabled() const { return !cancelToClose_; }
  bool IsCancelToClose() const { return cancelToClose_; }  // OK reads "Close"
  bool HasApplyButton() const { return (flags_ & PSH_NOAPPLYNOW) == 0; }
  bool IsPageMade(int index) const;

  // A person's input: a button of the sheet (ignored while disabled) or a tab.
  bool UserPressButton(int button);
  bool UserSelectTab(int index);

 protected:
  void SetupWindow() override;  // shows (and so makes) the start page
  void ChildRemoved(TWindow* child) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class TPropertyPage;
  struct PageState {
    TPropertyPage* page;
    TWindow* window;  // the same object, kept to recognise it while it is destroyed
    bool made = false;
    bool changed = false;
  };
  void Press(int button);
  // PSN_APPLY to the made pages; false when one refused (the sheet stays open) or the sheet went
  // away meanwhile.
  bool ApplyPages(bool ok);

  std::vector<PageState> pages_;
  int active_ = -1;
  UINT startPage_;
  DWORD flags_;
  bool cancelToClose_ = false;
};

class TPropertyPage : public TDialog {
 public:
  // Adds itself to `sheet`. The tab reads `title`, else the template's caption.
  TPropertyPage(TPropertySheet* sheet, TResId resId, const char* title = nullptr, TResId iconRes = 0);

  owl::WindowKind Kind() const override { return owl::WindowKind::PropertyPage; }
  bool IsTopLevel() const override { return false; }

  TPropertySheet* GetSheet() const { return sheet_; }
  std::string GetTitle() const;

  // PSN_APPLY: PSNRET_NOERROR to accept, PSNRET_INVALID or PSNRET_INVALID_NOCHANGEPAGE to refuse.
  // The base accepts unless CanClose says no.
  virtual int Apply(TNotify& notify);

  DECLARE_RESPONSE_TABLE(TPropertyPage);

 private:
  TPropertySheet* sheet_;
  std::string tabTitle_;
};
