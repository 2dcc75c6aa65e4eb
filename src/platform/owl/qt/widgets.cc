// The widget classes: event overrides that hand the input to their hooks, and the key mapping.
#include "platform/owl/qt/widgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"

namespace owl::qt {

// Turns Qt mouse, key, close and paint events into Windows-style values and passes them to hooks.
// Free functions translate points, buttons, modifiers and keys; the widget overrides call them and
// then the matching hook, if one is set. Most overrides skip Qt's base handler, so the visible
// state changes only when the hook's owner changes it.
QPoint EventPoint(const QMouseEvent* event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return event->position().toPoint();
#else
  return event->pos();
#endif
}

// Zero doubles as the signal to drop the event: callers test it before calling their hook, so a
// middle press goes nowhere.
UINT MouseMessageOf(const QMouseEvent* event, bool doubleClick) {
  switch (event->button()) {
    case Qt::LeftButton: return doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case Qt::RightButton: return doubleClick ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    default: return 0;
  }
}

UINT MouseKeysOf(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ControlModifier ? MK_CONTROL : 0) | (modifiers & Qt::ShiftModifier ? MK_SHIFT : 0);
}

BYTE HotKeyModifiersOf(Qt::KeyboardModifiers modifiers) {
  return static_cast<BYTE>((modifiers & Qt::ShiftModifier ? HOTKEYF_SHIFT : 0) |
                           (modifiers & Qt::ControlModifier ? HOTKEYF_CONTROL : 0) |
                           (modifiers & Qt::AltModifier ? HOTKEYF_ALT : 0));
}

UINT VirtualKeyOf(const QKeyEvent* event) {
  const int key = event->key();
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  // Qt reports the same key code for both sets of digits, so the number pad must be tested first:
  // its 5 gives 0x65, while the main row's 5 gives 0x35 below.
  if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return 0x60 + static_cast<UINT>(key - Qt::Key_0);
  // Qt's codes for letters and digits equal their ASCII values, which are also the virtual keys,
  // so a cast is enough.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + static_cast<UINT>(key - Qt::Key_F1);
  // These keys also appear in the switch below with their main-keyboard meaning, so this block
  // must come first. Number pad keys not listed here, such as Enter and the arrows, fall through
  // to that switch.
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk: return 0x6A;
      case Qt::Key_Plus: return 0x6B;
      case Qt::Key_Minus: return 0x6D;
      case Qt::Key_Period: return 0x6E;
      case Qt::Key_Slash: return 0x6F;
    }
  }
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    // Shifted digits are their keys.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    // Only the main keyboard's asterisk gets here, typed as Shift+8; the number pad's has already
    // returned 0x6A.
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    // The punctuation keys, unshifted or shifted.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
  }
  return 0;
}

// --- Frame and dialog

void FrameWidget::closeEvent(QCloseEvent* event) {
  // An accepted close event would make Qt hide the window, so it is refused and the hook decides
  // what happens.
  event->ignore();
  if (onClose) onClose();
}

void FrameWidget::changeEvent(QEvent* event) {
  // The base class runs first, so the hook sees a widget that has already handled the change. Qt
  // sends this event for state changes made by the program too, so the hook's owner must tell them
  // apart.
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && onStateChange) onStateChange();
}

// QDialog calls this for Esc. Leaving out the base call keeps the dialog open until the hook's
// owner closes it.
void DialogWidget::reject() {
  if (onClose) onClose();
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (onClose) onClose();
}

// --- A window that paints itself

void PaintWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The painter lives only for this call, so the hook must not keep a reference to it.
  if (onPaint) onPaint(painter);
}

void PaintWidget::mousePressEvent(QMouseEvent* event) {
  const UINT msg = MouseMessageOf(event, false);
  // Any button but the right one counts as left here, which is harmless because msg is 0 for the
  // others. The pressed button is added since MouseKeysOf knows only the keyboard: Shift with a
  // right press gives 4 | 2 = 6.
  const UINT button = event->button() == Qt::RightButton ? MK_RBUTTON : MK_LBUTTON;
  if (msg != 0 && onMouse) onMouse(msg, EventPoint(event), MouseKeysOf(event->modifiers()) | button);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the hook
// sees a button-down message followed by a double-click message.
void PaintWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  const UINT msg = MouseMessageOf(event, true);
  const UINT button = event->button() == Qt::RightButton ? MK_RBUTTON : MK_LBUTTON;
  if (msg != 0 && onMouse) onMouse(msg, EventPoint(event), MouseKeysOf(event->modifiers()) | button);
}

// --- List box

ListBoxWidget::ListBoxWidget(QWidget* parent) : QListWidget(parent) {
  // The model owns the selection; the widget only shows it.
  setSelectionMode(QAbstractItemView::NoSelection);
  // Lets Qt measure one row and reuse its size, which holds only while all rows are equally high.
  setUniformItemSizes(true);
}

void ListBoxWidget::mousePressEvent(QMouseEvent* event) {
  const UINT msg = MouseMessageOf(event, false);
  if (msg == 0) return;
  // Focus is taken before the row is looked up, so a press on the empty area below the rows still
  // brings the keyboard here.
  setFocus(Qt::MouseFocusReason);
  // The scroll area passes on its viewport's mouse events, so the point is already in the
  // coordinates that indexAt expects.
  QModelIndex index = indexAt(EventPoint(event));
  if (index.isValid() && onMouse) onMouse(msg, index.row(), MouseKeysOf(event->modifiers()));
}

void ListBoxWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QModelIndex index = indexAt(EventPoint(event));
  if (index.isValid() && onMouse) onMouse(WM_LBUTTONDBLCLK, index.row(), MouseKeysOf(event->modifiers()));
}

void ListBoxWidget::keyPressEvent(QKeyEvent* event) {
  // This is -1 when no row is current; Up and Down then both aim at row 0. At the ends the target
  // stays put: with five rows, Down on row 4 gives 4 again.
  const int current = currentRow();
  int target;
  switch (event->key()) {
    case Qt::Key_Up: target = current <= 0 ? 0 : current - 1; break;
    case Qt::Key_Down: target = current < 0 ? 0 : (current + 1 < count() ? current + 1 : current); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = count() - 1; break;
    default:
      // QWidget's handler, not QListWidget's, is called: it skips the list's own key search and
      // paging and leaves the event to travel on to the parent.
      QWidget::keyPressEvent(event);
      return;
  }
  // The range check also covers an empty list, where Home gives 0 and End gives -1. Ctrl is masked
  // out, so the hook sees at most MK_SHIFT, and the current row is not moved here.
  if (target >= 0 && target < count() && onClick) onClick(target, MouseKeysOf(event->modifiers() & Qt::ShiftModifier));
}

// --- Hot-key control

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void HotKeyEdit::mousePressEvent(QMouseEvent*) { setFocus(Qt::MouseFocusReason); }

void HotKeyEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Dropping the other flags, such as the keypad one, lets the number pad's Enter still compare
  // equal to NoModifier below.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
      // A modifier pressed alone is swallowed; the value waits for the key that follows it.
      return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      QWidget::keyPressEvent(event);
      return;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Alone they belong to the dialog (cancel, default button).
      if (modifiers == Qt::NoModifier) {
        // QWidget's handler leaves the event unaccepted, so it reaches the parent. With a
        // modifier, as in Ctrl+Enter, the key goes on to become the hot key.
        QWidget::keyPressEvent(event);
        return;
      }
      break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (modifiers == Qt::NoModifier) {
        // Zero is the empty value, which HotKeyText shows as "None".
        if (onHotKey) onHotKey(0);
        return;
      }
      break;
  }
  const UINT vk = VirtualKeyOf(event);
  // Ctrl+Alt+H packs 0x48 low and 0x06 high into 0x0648. A key without a virtual key leaves the
  // old value alone, and a plain key such as F5 is accepted with no modifier as 0x0074.
  if (vk != 0 && onHotKey) onHotKey(MAKEWORD(static_cast<BYTE>(vk), HotKeyModifiersOf(modifiers)));
}

}  // namespace owl::qt
