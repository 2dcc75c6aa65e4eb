// TPropertySheet: pages made on first show, the Apply chain, the sheet's buttons and their states.
#include "platform/owl/property_sheet.h"

#include "platform/owl/backend.h"
#include "platform/owl/ui_thread.h"
#include "platform/owl/window_registry.h"

using owl::Change;

TPropertySheet::TPropertySheet(TWindow* parent, const char* title, UINT startPage, bool, DWORD flags)
    : TWindow(parent, title), startPage_(startPage), flags_(flags) {
  Attr.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
}

TPropertySheet::~TPropertySheet() {
  // The pages call back into this sheet while they go, so they go while it is still whole.
  DestroyTree();
  DeleteChildren();
}

void TPropertySheet::AddPage(TPropertyPage& page) {
  if (GetPageIndex(page) >= 0) return;
  pages_.push_back(PageState{&page, &page});
  // The index sent is that of the page just appended.
  NotifyView(Change::PagesChanged, GetPageCount() - 1);
}

TPropertyPage* TPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index].page : nullptr;
}

int TPropertySheet::GetPageIndex(const TPropertyPage& page) const {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (pages_[i].page == &page) return i;
  }
  return -1;
}

bool TPropertySheet::IsPageMade(int index) const { return index >= 0 && index < GetPageCount() && pages_[index].made; }

// Runs for any child; one that is not a page matches nothing and changes nothing. Removing a page
// before the active one shifts the active index down, so with page 2 active, removing page 0
// leaves 1. Removing the active page leaves -1, and no other page is selected here.
void TPropertySheet::ChildRemoved(TWindow* child) {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (pages_[i].window != child) continue;
    pages_.erase(pages_.begin() + i);
    if (active_ == i) {
      active_ = -1;
    } else if (active_ > i) {
      --active_;
    }
    NotifyView(Change::PagesChanged, i);
    return;
  }
}

int TPropertySheet::Execute() {
  // Clearing the marks makes a further Execute create each page again when it is first shown.
  for (PageState& state : pages_) state.made = false, state.changed = false;
  active_ = -1;
  return ExecuteModal();
}

void TPropertySheet::SetupWindow() {
  // Not the base: the pages are made one by one as they are shown.
  SelectPage(startPage_ < pages_.size() ? static_cast<int>(startPage_) : 0);
}

// Creating a page runs its own code, which may select or remove pages or close the sheet, so the
// index and the window are checked again afterwards.
bool TPropertySheet::SelectPage(int index) {
  if (!IsWindow() || index < 0 || index >= GetPageCount()) return false;
  TPropertyPage* page = pages_[index].page;
  if (!pages_[index].made) {
    // Marked first: the page's SetupWindow may select pages, this one included.
    pages_[index].made = true;
    page->Create();
    index = GetPageIndex(*page);
    if (index < 0 || !IsWindow()) return false;
  }
  if (active_ != index) {
    // An outer selection wins over one nested in Create: if page 0's setup selects page 1, page 1
    // is shown first, then hidden here as page 0 becomes active.
    if (TPropertyPage* old = GetPage(active_)) old->ShowWindow(SW_HIDE);
    active_ = index;
    NotifyView(Change::ActivePage, index);
  }
  page->ShowWindow(SW_SHOW);
  return true;
}

void TPropertySheet::PressButton(int button) {
  const std::uint64_t serial = Serial();
  // The serial is captured instead of the pointer, so a sheet destroyed before the posted call
  // runs is simply not found.
  owl::PostToUiThread([serial, button] {
    TPropertySheet* sheet = dynamic_cast<TPropertySheet*>(owl::detail::FindWindow(serial));
    if (sheet && sheet->IsWindow()) sheet->Press(button);
  });
}

void TPropertySheet::Press(int button) {
  const std::uint64_t self = Serial();
  switch (button) {
    case PSBTN_OK:
    case PSBTN_FINISH:
      // The sheet is looked up again because page handlers ran in between and it must still exist
      // to be destroyed with IDOK.
      if (ApplyPages(true) && owl::detail::FindWindow(self) == this) Destroy(IDOK);
      break;
    case PSBTN_APPLYNOW:
      ApplyPages(false);
      break;
    case PSBTN_CANCEL:
      Destroy(IDCANCEL);
      break;
  }
}

bool TPropertySheet::ApplyPages(bool ok) {
  const std::uint64_t self = Serial();
  // The count is read anew on each pass, since a handler may add or remove pages.
  for (int i = 0; i < GetPageCount(); ++i) {
    TPropertyPage* page = pages_[i].page;
    if (!pages_[i].made || !page->IsWindow()) continue;
    PSHNOTIFY notify{{this, 0, PSN_APPLY}, ok ? 1 : 0};
    LRESULT answer = page->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    // The lookup comes first: if the handler deleted the sheet, IsWindow would read a dead object.
    if (owl::detail::FindWindow(self) != this || !IsWindow()) return false;
    if (answer == PSNRET_INVALID) {
      // The page's position is looked up again, as it may have moved while the handler ran.
      SelectPage(GetPageIndex(*page));
      return false;
    }
    if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  // Reached only when no page refused; after a refusal even the pages that accepted keep their
  // changed marks, so Apply stays enabled for them.
  for (PageState& state : pages_) state.changed = false;
  NotifyView(Change::SheetButtons);
  return true;
}

void TPropertySheet::CancelToClose() {
  cancelToClose_ = true;
  NotifyView(Change::SheetButtons);
}

void TPropertySheet::PageChanged(const TPropertyPage& page) {
  int index = GetPageIndex(page);
  if (index < 0) return;
  pages_[index].changed = true;
  NotifyView(Change::SheetButtons);
}

void TPropertySheet::PageUnchanged(const TPropertyPage& page) {
  int index = GetPageIndex(page);
  if (index < 0) return;
  pages_[index].changed = false;
  NotifyView(Change::SheetButtons);
}

bool TPropertySheet::IsApplyEnabled() const {
  if (!HasApplyButton()) return false;
  for (const PageState& state : pages_) {
    if (state.changed) return true;
  }
  return false;
}

// Acts at once, unlike PressButton, and is where disabled buttons are filtered out; Press itself
// does not check.
bool TPropertySheet::UserPressButton(int button) {
  if (!AcceptsUserInput()) return false;
  if (button == PSBTN_CANCEL && !IsCancelEnabled()) return false;
  if (button == PSBTN_APPLYNOW && !IsApplyEnabled()) return false;
  Press(button);
  return true;
}

bool TPropertySheet::UserSelectTab(int index) {
  if (!AcceptsUserInput()) return false;
  return SelectPage(index);
}

// Windows uses the low four bits of a WM_SYSCOMMAND wParam internally, hence the mask: 0xF063
// still matches SC_CLOSE (0xF060).
LRESULT TPropertySheet::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The close box cancels the sheet, as its Cancel button would.
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
    Press(PSBTN_CANCEL);
    return 0;
  }
  if (msg == WM_CLOSE) {
    Press(PSBTN_CANCEL);
    return 0;
  }
  return TWindow::DefWindowProc(msg, wParam, lParam);
}
