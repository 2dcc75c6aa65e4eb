// TWindow: life of a window, message dispatch and command routing, show state, focus, timers and
// the by-id dialog item helpers.
#include "platform/owl/window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/application.h"
#include "platform/owl/backend.h"
#include "platform/owl/button.h"
#include "platform/owl/dc.h"
#include "platform/owl/frame_window.h"
#include "platform/owl/ui_thread.h"
#include "platform/owl/window_registry.h"

using owl::Change;

// Unpacks the parameters once, so that table lookup can match on id and code. A WM_COMMAND with
// wParam 0x00010064 gives id 100 and code 1; a nonzero lParam marks it as coming from a control.
TEventInfo::TEventInfo(UINT msg_, WPARAM wParam_, LPARAM lParam_)
    : msg(msg_), wParam(wParam_), lParam(lParam_) {
  if (msg == WM_COMMAND) {
    id = LOWORD(wParam);
    code = HIWORD(wParam);
    fromControl = lParam != 0;
  } else if (msg == WM_NOTIFY && lParam != 0) {
    // For WM_NOTIFY, lParam is the address of a header, which must stay valid while the event is
    // built.
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    id = static_cast<UINT>(header->idFrom);
    code = header->code;
  }
}

bool TEventHandler::Find(TEventInfo&) { return false; }

DEFINE_RESPONSE_TABLE1(TWindow, TEventHandler)
  EV_COMMAND(CM_EXIT, CmExit),
END_RESPONSE_TABLE;

// Makes the object only: created_ stays false until Create. The parent takes it into its child
// list at once and will delete it if it is still attached.
TWindow::TWindow(TWindow* parent, const char* title) : title_(title ? title : ""), parent_(parent) {
  // Timers and posted calls keep this serial instead of a pointer and look the window up again
  // when they run, so they do nothing once it is gone.
  serial_ = owl::detail::RegisterWindow(this);
  Attr.Style = parent_ ? (WS_CHILD | WS_VISIBLE) : WS_OVERLAPPEDWINDOW;
  if (parent_) parent_->AddChild(this);
}

// The window ends first, while its children and registration are still there. Virtual calls made
// from here reach TWindow's own versions, so a derived CleanupWindow runs only if the window was
// ended before this destructor.
TWindow::~TWindow() {
  DestroyTree();
  DeleteChildren();
  if (parent_) parent_->RemoveChild(this);
  if (TApplication* app = owl::CurrentApplication(); app && isMainWindow_ &&
                                                     static_cast<TWindow*>(app->mainWindow_) == this) {
    app->mainWindow_ = nullptr;
  }
  owl::detail::UnregisterWindow(this);
}

// --- Life of the window

bool TWindow::Create() {
  if (created_) return true;
  // A child needs a created parent. A top-level window with an owner doesn't, so a dialog can be
  // created before its owner's window.
  if (!IsTopLevel() && parent_ && !parent_->IsWindow()) return false;
  // Set before the steps below: NotifyView ignores a window that isn't created, and each child's
  // Create checks this flag through IsWindow.
  created_ = true;
  NotifyView(Change::Created);
  CreateTemplateControls();
  SetupWindow();
  return true;
}

void TWindow::SetupWindow() {
  // Works on a copy, because creating a child may add to children_ and invalidate a running
  // iterator.
  std::vector<TWindow*> children = children_;
  for (TWindow* child : children) {
    if (!child->IsWindow() && !child->IsTopLevel()) child->Create();
  }
}

void TWindow::Destroy(int retVal) {
  // A modal window ends its loop; ExecuteModal destroys it once the loop has returned, so that
  // the handler that ended it (an OK button's) still runs on live controls.
  if (modal_) {
    EndModal(retVal);
    return;
  }
  DestroyTree();
}

void TWindow::DestroyTree() {
  // Ends a modal run still going on as cancelled, so that its loop doesn't wait for a window that
  // is being destroyed.
  if (modal_ && !modal_->ended) EndModal(IDCANCEL);
  if (!created_) return;
  // Runs while created_ is still true and the children are alive, so cleanup code can still read
  // its controls.
  CleanupWindow();
  std::vector<TWindow*> children = children_;
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->DestroyTree();
  owl::Backend* backend = owl::CurrentBackend();
  for (auto& [id, timer] : timers_) {
    if (backend) backend->StopTimer(timer);
  }
  timers_.clear();
  owl::detail::ReleaseTrayIcons(this);
  owl::detail::ReleaseHotKeys(this);
  if (owl::detail::FocusWindow() == this) owl::detail::SetFocusWindow(nullptr);
  created_ = false;
  // Calls the backend directly, since NotifyView would drop the change now that created_ is false.
  if (backend) backend->Update(*this, Change::Destroyed, -1);
  if (isMainWindow_) {
    TApplication* app = owl::CurrentApplication();
    if (app && app->IsRunning()) PostQuitMessage(0);
  }
}

// Each child's destructor calls RemoveChild on this window, which shortens the list; that is what
// ends the loop.
void TWindow::DeleteChildren() {
  while (!children_.empty()) delete children_.back();
}

void TWindow::CloseWindow(int retVal) {
  if (CanClose()) Destroy(retVal);
}

// Asks created children in order and stops at the first refusal. The list is copied because a
// child's answer may run code that changes it.
bool TWindow::CanClose() {
  std::vector<TWindow*> children = children_;
  for (TWindow* child : children) {
    if (child->IsWindow() && !child->CanClose()) return false;
  }
  return true;
}

// For the main window the application decides; any other window goes through its own CloseWindow.
void TWindow::EvClose() {
  if (isMainWindow_) {
    TApplication* app = owl::CurrentApplication();
    if (app == nullptr || app->CanClose()) Destroy(0);
  } else {
    CloseWindow(0);
  }
}

void TWindow::CmExit() {
  TApplication* app = owl::CurrentApplication();
  if (app && app->GetMainWindow()) app->GetMainWindow()->SendMessage(WM_CLOSE);
}

int TWindow::ExecuteModal() {
  // Shared between this call and modal_, so the result can still be read here if the window object
  // is deleted during the loop.
  auto loop = std::make_shared<owl::ModalLoop>();
  modal_ = loop;
  const std::uint64_t self = serial_;
  // Whatever happens below, a window that still exists is destroyed and its owner enabled again.
  struct Finish {
    std::uint64_t self, owner;
    owl::ModalLoop& loop;
    // Runs on an exception as well. It finds both windows by serial, as either may have been
    // deleted, and enables the owner after the dialog is destroyed.
    ~Finish() {
      if (!loop.ended) loop.ended = true, loop.result = IDCANCEL;
      if (TWindow* window = owl::detail::FindWindow(self)) {
        window->modal_.reset();
        window->DestroyTree();
      }
      if (TWindow* o = owl::detail::FindWindow(owner)) o->EnableWindow(true);
    }
  } finish{self, 0, *loop};
  Create();
  ShowWindowBase(SW_SHOWNORMAL);
  TWindow* top = parent_ ? parent_->GetTopLevel() : nullptr;
  if (top && top->IsWindow() && top->IsWindowEnabled()) {
    // Recorded only when this call does the disabling. An owner that was already disabled, say by
    // an outer dialog, is left that way at the end.
    finish.owner = top->serial_;
    top->EnableWindow(false);
  }
  // Skipped when SetupWindow has already ended the dialog, for example by calling Destroy.
  if (!loop->ended) owl::GetBackend().RunModal(*this, *loop);
  // A loop that returns without being ended was quit: the window ends as cancelled.
  if (!loop->ended) loop->ended = true, loop->result = IDCANCEL;
  // The value is copied out before the Finish destructor runs, so the cancelled result has to be
  // set by the line above.
  return loop->result;
}

// The first result wins; later calls do nothing. This only marks the loop as ended, and
// ExecuteModal destroys the window.
void TWindow::EndModal(int result) {
  if (!modal_ || modal_->ended) return;
  modal_->ended = true;
  modal_->result = result;
  if (owl::Backend* backend = owl::CurrentBackend()) backend->ModalEnded(*modal_);
}

// --- Tree

TApplication* TWindow::GetApplication() const { return owl::CurrentApplication(); }

void TWindow::AddChild(TWindow* child) { children_.push_back(child); }

void TWindow::SetParent(TWindow* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveChild(this);
  parent_ = parent;
  if (parent_ == nullptr) return;
  parent_->AddChild(this);
  // A window that becomes a child loses its frame style bits and is shown; only its disabled state
  // carries over.
  if (!IsTopLevel()) Attr.Style = WS_CHILD | WS_VISIBLE | (Attr.Style & WS_DISABLED);
}

void TWindow::RemoveChild(TWindow* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (*it == child) {
      children_.erase(it);
      break;
    }
  }
  // Called after the erase, so an override sees the list without the child.
  ChildRemoved(child);
}

TWindow* TWindow::ChildWithId(int id) const {
  for (TWindow* child : children_) {
    if (child->Attr.Id == id) return child;
  }
  return nullptr;
}

TWindow* TWindow::GetTopLevel() {
  TWindow* w = this;
  while (!w->IsTopLevel() && w->parent_) w = w->parent_;
  return w;
}

// --- Messages

LRESULT TWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!created_) return 0;
  return WindowProc(msg, wParam, lParam);
}

bool TWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  std::uint64_t serial = owl::detail::SerialOf(this);
  if (serial == 0) return false;
  owl::PostToUiThread([serial, msg, wParam, lParam] {
    // Looked up at delivery and not at posting: the window may have been destroyed or deleted
    // while the message waited.
    TWindow* window = owl::detail::FindWindow(serial);
    if (window && window->IsWindow()) window->SendMessage(msg, wParam, lParam);
  });
  return true;
}

LRESULT TWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  TEventInfo ev(msg, wParam, lParam);
  CurrentEvent current{msg, wParam, lParam};
  // Handlers can send further messages to the same window, so the outer event is saved and put
  // back, on a throw too. DefaultProcessing then sees the innermost message being handled.
  const CurrentEvent* outer = current_;
  current_ = &current;
  LRESULT result;
  try {
    result = Find(ev) ? ev.result : DefWindowProc(msg, wParam, lParam);
  } catch (...) {
    current_ = outer;
    throw;
  }
  current_ = outer;
  return result;
}

LRESULT TWindow::DefaultProcessing() {
  if (current_ == nullptr) return 0;
  return DefWindowProc(current_->msg, current_->wParam, current_->lParam);
}

LRESULT TWindow::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      // Only commands without a control climb. Each parent runs its own WindowProc, table first,
      // and the window without a parent asks the application. A control's notification stops here
      // with 0.
      if (lParam == 0) {
        // A command nobody here handles: the parent chain, then the application.
        if (parent_) return parent_->WindowProc(msg, wParam, lParam);
        if (TApplication* app = owl::CurrentApplication()) {
          TEventInfo ev(msg, wParam, lParam);
          if (app->Find(ev)) return ev.result;
        }
      }
      return 0;
    case WM_SYSCOMMAND:
      // Win32 uses the low four bits of the command internally, so they are masked off: 0xF022 is
      // handled as 0xF020.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindowBase(SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindowBase(SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindowBase(SW_RESTORE); break;
        // Sent as a message and not called as EvClose, so a response table entry for WM_CLOSE can
        // step in.
        case SC_CLOSE: SendMessage(WM_CLOSE); break;
      }
      return 0;
    case WM_CLOSE:
      EvClose();
      return 0;
  }
  return 0;
}

// --- Text

void TWindow::SetWindowText(const std::string& text) {
  if (!owl::IsUiThread()) {
    std::uint64_t serial = serial_;
    owl::PostToUiThread([serial, text] {
      if (TWindow* window = owl::detail::FindWindow(serial)) window->ApplyText(text);
    });
    return;
  }
  ApplyText(text);
}

void TWindow::ApplyText(const std::string& text) {
  title_ = text;
  NotifyView(Change::Text);
}

int TWindow::GetWindowText(char* buffer, int size) const {
  return owl::CopyToBuffer(CurrentText(), buffer, size);
}

// --- State

bool TWindow::ShowWindow(int cmdShow) { return ShowWindowBase(cmdShow); }

// Returns this window's own visible bit from before the call, whatever the parents' state.
bool TWindow::ShowWindowBase(int cmdShow) {
  bool wasVisible = (Attr.Style & WS_VISIBLE) != 0;
  DWORD style = Attr.Style;
  switch (cmdShow) {
    case SW_HIDE:
      style &= ~WS_VISIBLE;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      style = (style | WS_VISIBLE) & ~(WS_MINIMIZE | WS_MAXIMIZE);
      break;
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      // Leaves the minimize and maximize bits alone, so a minimized window is shown still
      // minimized.
      style |= WS_VISIBLE;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      style = (style | WS_VISIBLE | WS_MINIMIZE) & ~WS_MAXIMIZE;
      break;
    case SW_SHOWMAXIMIZED:
      style = (style | WS_VISIBLE | WS_MAXIMIZE) & ~WS_MINIMIZE;
      break;
    default:
      return wasVisible;
  }
  if (style != Attr.Style) {
    Attr.Style = style;
    NotifyView(Change::Visible);
  }
  return wasVisible;
}

bool TWindow::IsWindowVisible() const {
  // The walk ends at the top-level window: a hidden owner doesn't make its dialog invisible.
  for (const TWindow* w = this; w; w = w->IsTopLevel() ? nullptr : w->parent_) {
    if (!w->created_ || (w->Attr.Style & WS_VISIBLE) == 0) return false;
  }
  return true;
}

bool TWindow::EnableWindow(bool enable) {
  bool wasDisabled = !IsWindowEnabled();
  // True exactly when the state changes: enabling a disabled window (true, true) or disabling an
  // enabled one (false, false).
  if (enable == wasDisabled) {
    Attr.Style = enable ? (Attr.Style & ~WS_DISABLED) : (Attr.Style | WS_DISABLED);
    NotifyView(Change::Enabled);
  }
  return wasDisabled;
}

HWND TWindow::SetFocus() {
  if (!created_) return nullptr;
  TWindow* old = owl::detail::FocusWindow();
  if (old == this) return old;
  owl::detail::SetFocusWindow(this);
  const std::uint64_t self = serial_;
  if (old) old->SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(this));
  // The WM_KILLFOCUS handler may have deleted this window or moved the focus on; then WM_SETFOCUS
  // must not be sent.
  if (owl::detail::FindWindow(self) != this || owl::detail::FocusWindow() != this) return old;
  SendMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(old));
  NotifyView(Change::Focus);
  return old;
}

bool TWindow::HasFocus() const { return owl::detail::FocusWindow() == this; }

void TWindow::Invalidate(bool) { NotifyView(Change::Invalidate); }

bool TWindow::MoveWindow(int x, int y, int w, int h, bool) {
  Attr.X = x, Attr.Y = y, Attr.W = w, Attr.H = h;
  NotifyView(Change::Geometry);
  return created_;
}

bool TWindow::SetForegroundWindow() {
  GetTopLevel()->NotifyView(Change::Foreground);
  return created_;
}

void TWindow::NotifyView(Change change, int index) {
  if (!created_) return;
  if (owl::Backend* backend = owl::CurrentBackend()) backend->Update(*this, change, index);
}

// --- Timers

UINT_PTR TWindow::SetTimer(UINT_PTR id, UINT elapse) {
  if (!created_) return 0;
  // Setting an id again replaces its timer; otherwise the old backend timer would keep running
  // with nothing left to stop it.
  KillTimer(id);
  const std::uint64_t serial = serial_;
  timers_[id] = owl::GetBackend().StartTimer(elapse, [serial, id] {
    TWindow* window = owl::detail::FindWindow(serial);
    if (window && window->IsWindow()) window->SendMessage(WM_TIMER, id);
  });
  return id;
}

bool TWindow::KillTimer(UINT_PTR id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  if (owl::Backend* backend = owl::CurrentBackend()) backend->StopTimer(it->second);
  timers_.erase(it);
  return true;
}

// --- Dialog items

TWindow* TWindow::GetDlgItem(int id) const {
  TWindow* child = ChildWithId(id);
  return child && child->IsWindow() ? child : nullptr;
}

bool TWindow::SetDlgItemText(int id, const char* text) {
  TWindow* item = GetDlgItem(id);
  if (item == nullptr) return false;
  item->SetWindowText(text);
  return true;
}

UINT TWindow::GetDlgItemText(int id, char* buffer, int size) const {
  TWindow* item = GetDlgItem(id);
  if (item == nullptr) return owl::CopyToBuffer("", buffer, size);
  return static_cast<UINT>(item->GetWindowText(buffer, size));
}

std::string TWindow::GetDlgItemText(int id) const {
  TWindow* item = GetDlgItem(id);
  return item ? item->GetWindowText() : std::string();
}

bool TWindow::SetDlgItemInt(int id, UINT value, bool isSigned) {
  // Enough for the longest result, "-2147483648", which takes 11 characters and the terminator.
  char text[16];
  if (isSigned) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, "%u", value);
  }
  return SetDlgItemText(id, text);
}

UINT TWindow::GetDlgItemInt(int id, BOOL* translated, bool isSigned) const {
  // As Win32: blanks around a decimal number (a '-' only when signed), nothing else.
  std::string text = GetDlgItemText(id);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = isSigned && i < text.size() && text[i] == '-';
  if (negative) ++i;
  size_t digits = i;
  unsigned long long value = 0;
  // Stopping once value passes 32 bits keeps the multiplication far from overflow. "99999999999"
  // stops after ten digits and is refused below.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value <= 0xFFFFFFFFull) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    ++i;
  }
  // The signed limit is 0x80000000 so that "-2147483648" passes; the next check refuses that size
  // without a minus sign.
  bool ok = i > digits && value <= (isSigned ? 0x80000000ull : 0xFFFFFFFFull);
  while (i < text.size() && text[i] == ' ') ++i;
  ok = ok && i == text.size() && !(isSigned && !negative && value > 0x7FFFFFFFull);
  // Lets the caller tell a real 0 from a failure, which also returns 0.
  if (translated) *translated = ok;
  if (!ok) return 0;
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

bool TWindow::CheckDlgButton(int id, UINT check) {
  // A missing item and one of another type both give null here, as dynamic_cast passes null
  // through.
  TCheckBox* box = dynamic_cast<TCheckBox*>(GetDlgItem(id));
  if (box == nullptr) return false;
  box->SetCheck(check);
  return true;
}

UINT TWindow::IsDlgButtonChecked(int id) const {
  TCheckBox* box = dynamic_cast<TCheckBox*>(GetDlgItem(id));
  return box ? box->GetCheck() : BST_UNCHECKED;
}

bool TWindow::CheckRadioButton(int firstId, int lastId, int checkId) {
  bool any = false;
  for (TWindow* child : children_) {
    TCheckBox* box = dynamic_cast<TCheckBox*>(child);
    if (box && box->IsWindow() && child->Attr.Id >= firstId && child->Attr.Id <= lastId) {
      // Both ends of the range count. A checkId outside it clears every button in the group.
      box->SetCheck(child->Attr.Id == checkId ? BST_CHECKED : BST_UNCHECKED);
      any = true;
    }
  }
  return any;
}

int TWindow::MessageBox(const char* text, const char* caption, UINT type) {
  TApplication* app = owl::CurrentApplication();
  if (caption == nullptr && app != nullptr) caption = app->GetName().c_str();
  // The :: is needed, since the member of the same name hides the global function.
  return ::MessageBox(GetHandle(), text, caption, type);
}

// --- Painting and input

void TWindow::Paint(TDC&, bool, TRect&) {}

void TWindow::ViewPaint(TDC& dc) {
  TRect rect(0, 0, Attr.W, Attr.H);
  Paint(dc, true, rect);
}

bool TWindow::AcceptsUserInput() const {
  for (const TWindow* w = this; w; w = w->IsTopLevel() ? nullptr : w->parent_) {
    if (!w->created_ || (w->Attr.Style & WS_VISIBLE) == 0 || (w->Attr.Style & WS_DISABLED) != 0) {
      return false;
    }
    // A minimized top-level window still has WS_VISIBLE set, so it needs this check of its own.
    if (w->IsTopLevel() && w->IsIconic()) return false;
  }
  return true;
}

bool TWindow::UserCommand(UINT id) {
  if (!AcceptsUserInput()) return false;
  // Posted, so the handler runs after this returns; true means queued, not handled. The zero
  // lParam makes it a menu command that can climb to the parents.
  return PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

bool TWindow::UserSysCommand(UINT command) {
  TWindow* top = GetTopLevel();
  // Visibility isn't checked, so a minimized window can be restored, while an owner disabled by a
  // modal dialog refuses.
  if (!top->IsWindow() || !top->IsWindowEnabled()) return false;
  top->SendMessage(WM_SYSCOMMAND, command, 0);
  return true;
}

bool TWindow::UserFocus() {
  if (!AcceptsUserInput()) return false;
  SetFocus();
  return true;
}

void TWindow::SetFocusFromUser() {
  if (!HasFocus()) SetFocus();
}
