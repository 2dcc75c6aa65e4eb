// The seam between the window model and a toolkit. The model (every class of this folder) holds
// all state and sends every notification itself; a backend only shows that state and turns a
// person's input into the model's User* calls. The headless backend (headless/: always built;
// tests, service mode, no display) and a desktop toolkit's backend implement it; no toolkit type
// appears here or in any header of this folder.
//
// Threads: the backend's loop runs on the UI thread, the thread that called TApplication::Run.
// Post, QuitLoop, MessageBox, Beep and (from the backend's side) HotKeyPressed may be used from any
// thread; everything else is called on the UI thread only.
//
// Views: Update(window, change, index) tells the backend what changed; it reads the new state
// through the window's public getters (Kind(), GetWindowText(), IsWindowVisible(), the controls'
// getters). Created comes parents first, with the window's state complete; Destroyed comes
// children first, possibly from a destructor: use the window then only as a key.
//
// Input: the backend calls, on the UI thread, the User* members of the model classes (TEdit::
// UserType, TCheckBox::UserClick, TComboBox::UserChoose, TListWindow::UserMouse, TPropertySheet::
// UserPressButton, TWindow::UserCommand, TWindow::UserSysCommand...), TWindow::ViewPaint when it
// paints a window, and the free functions at the end of this file. It must not feed notifications
// of its own: while it copies model state into its widgets, it suppresses the widgets' signals.
//
// Geometry: list rows and hit tests are in the list's client coordinates, which the backend
// defines through ItemRect and uses again for the points it passes to TListWindow::UserMouse; the
// state image (a row's check box) spans x 0-15 of a row in those coordinates.
#pragma once

#include <functional>
#include <string>

#include "platform/owl/dc.h"
#include "platform/owl/win_ui_types.h"

class TListWindow;
class TMenu;

namespace owl {

enum class Change {
  Created,       // the window exists; build its view
  Destroyed,     // the window is gone; drop its view
  Text,          // window caption, control text, message bar text
  Check,         // check state of a box or radio button
  Enabled,
  Visible,       // shown, hidden, minimised, maximised or restored
  Focus,         // the window took the keyboard focus
  Foreground,    // SetForegroundWindow
  Geometry,      // Attr.X, Y, W, H changed
  Items,         // strings of a combo box or list box (index: the item changed, -1: all)
  Selection,     // selection of a combo box, list box or list view row (index: the row, -1: all)
  Columns,       // columns of a list view
  RowInserted,   // index: the new row
  RowDeleted,    // index: the row that was removed
  RowChanged,    // text or state of row `index`
  RowsCleared,
  Images,        // a list view's image lists, a frame's icon
  Colors,        // a list view's background colours
  HotKey,        // the value of a hot-key control
  Menu,          // a frame's menu bar
  SheetButtons,  // a sheet's OK label (CancelToClose) and Cancel/Apply enabled states
  PagesChanged,  // a page was added to a sheet
  ActivePage,    // a sheet shows another page
  Invalidate,    // the client area must be painted again
};

// One modal loop (a dialog's or a sheet's Execute). The model sets `ended` and `result`, then calls
// Backend::ModalEnded.
struct ModalLoop {
  bool ended = false;
  int result = 0;
};

struct MessageBoxRequest {
  HWND owner;            // may be null; never dereferenced off the UI thread
  std::string text;      // ANSI
  std::string caption;   // ANSI
  UINT type;             // MB_* buttons, icon, default button, modality
};

struct FileDialogRequest {
  HWND owner;
  std::string title;
  std::string filter;      // "Log Files (*.log)|*.log|": description and pattern pairs
  std::string initialDir;
  std::string defaultExt;
  DWORD flags;             // OFN_*; the backend enforces OFN_FILEMUSTEXIST
  std::string fileName;    // in: the suggestion, out: the chosen file
};

struct TrayIconState {
  HWND owner;
  UINT id;
  UINT callbackMessage;
  int iconId;              // icon resource number, 0 for none
  std::string tip;         // ANSI, at most 127 bytes
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // The message loop. RunLoop returns the status of the QuitLoop that ended it, and may run again
  // afterwards. QuitLoop first ends every modal loop that runs (RunModal returns with the loop not
  // ended), then the main loop, once the work posted before it has run.
  virtual int RunLoop() = 0;
  virtual void QuitLoop(int status) = 0;
  virtual void Post(std::function<void()> work) = 0;  // runs on the UI thread, in posting order
  // Runs a nested loop for a modal window until loop.ended (or a quit). The window may be deleted
  // while it runs; once loop.ended, do not touch it.
  virtual void RunModal(TWindow& window, ModalLoop& loop) = 0;
  virtual void ModalEnded(ModalLoop& loop) = 0;
  // A periodic timer; `fire` runs on the UI thread. The handle is the backend's own.
  virtual int StartTimer(UINT milliseconds, std::function<void()> fire) = 0;
  virtual void StopTimer(int timer) = 0;

  // Views and geometry.
  virtual void Update(TWindow& window, Change change, int index) = 0;
  virtual TRect ItemRect(const TListWindow& list, int row, int part) = 0;  // part: LVIR_*
  virtual TEXTMETRIC TextMetrics(const TWindow& window) = 0;
  virtual TPoint ClientOrigin(const TWindow& window) = 0;  // screen position of client (0, 0)
  virtual TPoint CursorPos() = 0;

  // Modal interaction; each returns what the person chose.
  virtual int MessageBox(const MessageBoxRequest& request) = 0;  // IDOK, IDCANCEL, IDYES, IDNO...
  virtual void Beep(UINT type) = 0;
  virtual UINT TrackPopupMenu(const TMenu& menu, UINT flags, TPoint screen, HWND owner) = 0;  // 0: none
  virtual bool OpenFileDialog(FileDialogRequest& request) = 0;

  // The desktop shell. TrayAdd fails when no tray host is there; the model keeps the table of
  // icons and refuses a second add itself.
  virtual bool TrayAdd(const TrayIconState& icon) = 0;
  virtual bool TrayModify(const TrayIconState& icon) = 0;
  virtual void TrayDelete(const TrayIconState& icon) = 0;
  // A global hot key (modifiers MOD_*, a virtual key); false when the key is taken or no global
  // key grab is possible. The backend reports presses with HotKeyPressed(hotKey).
  virtual bool GrabHotKey(int hotKey, UINT modifiers, UINT vk) = 0;
  virtual void ReleaseHotKey(int hotKey) = 0;
};

// The backend in use; one per process, installed before the first window is made and kept across
// the passes of the message loop. SetBackend(nullptr) uninstalls it.
void SetBackend(Backend* backend);
Backend* CurrentBackend();
Backend& GetBackend();  // throws TXOwl when none is installed

// Input that arrives outside any window.
void TrayIconClicked(HWND owner, UINT id, UINT mouseMessage);  // UI thread
void TrayHostRestarted();  // UI thread: the icons are gone; "TaskbarCreated" goes to every window
void HotKeyPressed(int hotKey);  // any thread

}  // namespace owl
