// The widget classes of the Qt backend's windows. Each only forwards a person's input to hooks
// that the views (views.h) set; none changes what it shows on its own: Qt's own handling of a
// click, a key or a close, which would change a widget before the model has decided, is kept out.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QWidget>
#include <functional>

#include "platform/owl/win_ui_types.h"

namespace owl::qt {

// The point of a mouse event in the receiving widget.
QPoint EventPoint(const QMouseEvent* event);
// The Windows message of a press (or a double click) of the left or right button, 0 for others.
UINT MouseMessageOf(const QMouseEvent* event, bool doubleClick);
// MK_CONTROL and MK_SHIFT of the keyboard modifiers.
UINT MouseKeysOf(Qt::KeyboardModifiers modifiers);
// The virtual key of a Qt key event (US layout), 0 when it has none.
UINT VirtualKeyOf(const QKeyEvent* event);
// HOTKEYF_SHIFT, HOTKEYF_CONTROL and HOTKEYF_ALT of the keyboard modifiers.
BYTE HotKeyModifiersOf(Qt::KeyboardModifiers modifiers);

// A frame: the close box and the window manager's minimise, maximise and restore.
class FrameWidget : public QMainWindow {
 public:
  std::function<void()> onClose;
  std::function<void()> onStateChange;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
};

// A dialog or a sheet: the close box and Esc; Qt never ends it itself.
class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(QWidget* owner) : QDialog(owner) {}
  std::function<void()> onClose;

  void done(int) override {}
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// A window that paints itself (a frame's client): paints and mouse presses.
class PaintWidget : public QWidget {
 public:
  explicit PaintWidget(QWidget* parent) : QWidget(parent) {}
  std::function<void(QPainter&)> onPaint;
  std::function<void(UINT msg, QPoint point, UINT mouseKeys)> onMouse;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A list box: clicks and double clicks on items, the arrow keys; Qt's own selection is off.
class ListBoxWidget : public QListWidget {
 public:
  explicit ListBoxWidget(QWidget* parent);
  std::function<void(int index, UINT mouseKeys)> onClick;  // a key's move of the selection
  // A press (WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK) on a row; presses below the last
  // row are not passed on.
  std::function<void(UINT msg, int index, UINT mouseKeys)> onMouse;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}
  void keyPressEvent(QKeyEvent* event) override;
};

// The hot-key control: the key pressed with its modifiers becomes the value; Backspace or Delete
// alone clears it; Tab moves on.
class HotKeyEdit : public QLineEdit {
 public:
  explicit HotKeyEdit(QWidget* parent);
  std::function<void(WORD hotKey)> onHotKey;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent*) override {}
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent*) override {}
};

}  // namespace owl::qt
