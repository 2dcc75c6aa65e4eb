// TWindow: the base of every window and control. A TWindow object exists before and after its
// window: Create makes the window (its handle is the object itself, see win_ui_types.h), runs
// SetupWindow and creates the children; Destroy ends the window and keeps the object. Messages
// go through WindowProc: the response table (Find) first, then DefWindowProc. A command (WM_COMMAND
// without a control) that the window does not handle goes on to its parent, and so on up to the
// application, the way the class library routes menu commands.
//
// Threads: UI thread only, except PostMessage and SetWindowText/SetCaption (which post when called
// from another thread, so a caller never waits for the UI).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/owl/event_handler.h"
#include "platform/owl/message_box.h"
#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "platform/owl/window_kind.h"

class TApplication;
class TDC;

namespace owl {
enum class Change;
struct ModalLoop;
}  // namespace owl

class TWindow : public TEventHandler {
 public:
  struct TWindowAttr {
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, W = 0, H = 0;
    int Id = 0;  // control id; a child window's menu id
  };

  // A child window when `parent` is given (WS_CHILD | WS_VISIBLE), else a top-level window.
  explicit TWindow(TWindow* parent, const char* title = nullptr);
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;
  // Destroys the window and deletes the child objects that are still attached.
  ~TWindow() override;

  virtual owl::WindowKind Kind() const { return owl::WindowKind::Window; }
  // Frames, dialogs and sheets are top-level even with a parent (it is then their owner).
  virtual bool IsTopLevel() const { return parent_ == nullptr; }

  // --- Life of the window
  virtual bool Create();
  virtual void Destroy(int retVal = 0);
  // CanClose, then Destroy.
  virtual void CloseWindow(int retVal = 0);
  // True when every child can close.
  virtual bool CanClose();
  HWND GetHandle() const { return created_ ? const_cast<TWindow*>(this) : nullptr; }
  bool IsWindow() const { return created_; }

  // --- Tree
  TWindow* GetParent() const { return parent_; }
  // Moves the object under another parent (a frame adopting a client made without one).
  void SetParent(TWindow* parent);
  TApplication* GetApplication() const;
  int GetId() const { return Attr.Id; }
  const std::vector<TWindow*>& GetChildren() const { return children_; }
  TWindow* ChildWithId(int id) const;
  // Top-level window that this one is a child of (itself when top-level).
  TWindow* GetTopLevel();

  // --- Messages
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // Any thread; false when there is no such window object. Delivered in posting order, and only
  // while the window exists.
  bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // The default processing of the message now being handled.
  LRESULT DefaultProcessing();

  // --- Text (caption of a window, text of a control)
  void SetWindowText(const std::string& text);
  void SetWindowText(const char* text) { SetWindowText(std::string(text ? text : "")); }
  void SetCaption(const std::string& text) { SetWindowText(text); }
  void SetCaption(const char* text) { SetWindowText(text); }
  std::string GetWindowText() const { return CurrentText(); }
  int GetWindowText(char* buffer, int size) const;
  int GetWindowTextLength() const { return static_cast<int>(CurrentText().size()); }

  // --- State
  virtual bool ShowWindow(int cmdShow);  // true when the window was visible before
  bool IsWindowVisible() const;          // created, and this and every parent shown
  bool IsIconic() const { return (Attr.Style & WS_MINIMIZE) != 0; }
  bool IsZoomed() const { return (Attr.Style & WS_MAXIMIZE) != 0; }
  bool EnableWindow(bool enable);        // true when it was disabled before
  bool IsWindowEnabled() const { return (Attr.Style & WS_DISABLED) == 0; }
  HWND SetFocus();                       // the window that had the focus
  bool HasFocus() const;
  void Invalidate(bool erase = true);
  void UpdateWindow() {}
  bool MoveWindow(int x, int y, int w, int h, bool repaint = true);
  bool SetForegroundWindow();
  bool BringWindowToTop() { return SetForegroundWindow(); }

  // --- Timers: WM_TIMER with the id, every `elapse` ms, until KillTimer or Destroy.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
  bool KillTimer(UINT_PTR id);

  // --- Dialog items, by control id
  TWindow* GetDlgItem(int id) const;
  bool SetDlgItemText(int id, const char* text);
  UINT GetDlgItemText(int id, char* buffer, int size) const;
  std::string GetDlgItemText(int id) const;
  bool SetDlgItemInt(int id, UINT value, bool isSigned);
  UINT GetDlgItemInt(int id, BOOL* translated, bool isSigned) const;
  bool CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  bool CheckRadioButton(int firstId, int lastId, int checkId);

  // A message box owned by this window, captioned with the application's name by default.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

  // --- Painting: the backend calls ViewPaint; a window draws in Paint.
  virtual void Paint(TDC& dc, bool erase, TRect& rect);
  void ViewPaint(TDC& dc);

  // --- Input from the backend or a test driver (false: ignored, as a person's input would be)
  bool AcceptsUserInput() const;           // created, shown and enabled, with its parents
  virtual bool UserCommand(UINT id);       // a menu item was chosen: WM_COMMAND is posted
  bool UserSysCommand(UINT command);       // SC_MINIMIZE, SC_RESTORE, SC_CLOSE
  bool UserFocus();

  std::uint64_t Serial() const { return serial_; }
  bool IsMainWindow() const { return isMainWindow_; }
  bool IsModal() const { return modal_ != nullptr; }

  TWindowAttr Attr;

  DECLARE_RESPONSE_TABLE(TWindow);

 protected:
  virtual void SetupWindow();    // after the window exists: creates the children
  // Between making the window and SetupWindow: a dialog creates its template's controls here.
  virtual void CreateTemplateControls() {}
  virtual void CleanupWindow() {}
  virtual void EvClose();        // WM_CLOSE
  // Sets the window text; controls add the notification Win32 sends for it.
  virtual void ApplyText(const std::string& text);
  virtual std::string CurrentText() const { return title_; }

  // Tells the backend about a change of a created window.
  void NotifyView(owl::Change change, int index = -1);
  // The show state without the overrides of derived classes (DefWindowProc uses it).
  bool ShowWindowBase(int cmdShow);

  // Modal run of a dialog or sheet: Create, disable the owner, run the loop until EndModal (or a
  // quit, which ends it as IDCANCEL), destroy the window. The object may be deleted meanwhile.
  int ExecuteModal();
  void EndModal(int result);

  // Ends the window without virtual calls (destructors use it too).
  void DestroyTree();
  void DeleteChildren();
  void AddChild(TWindow* child);
  void RemoveChild(TWindow* child);
  void MoveChildren(std::vector<TWindow*> order) { children_ = std::move(order); }
  // A child object left this window (deleted or moved); drop pointers to it.
  virtual void ChildRemoved(TWindow*) {}
  // A person's click or typing moves the focus to the control first.
  void SetFocusFromUser();

  std::string title_;

 private:
  friend class TApplication;
  void CmExit();

  TWindow* parent_;
  std::vector<TWindow*> children_;
  std::uint64_t serial_;
  bool created_ = false;
  bool isMainWindow_ = false;
  std::shared_ptr<owl::ModalLoop> modal_;
  std::map<UINT_PTR, int> timers_;  // id -> backend timer
  struct CurrentEvent {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  const CurrentEvent* current_ = nullptr;
};
