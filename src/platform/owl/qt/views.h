// The widgets that show the model's windows, one view per created window: a frame is a main
// window with its menu bar, its client and its message bars stacked in the order of the frame's
// decorations; a dialog or a property page is a plain widget whose controls sit where the
// template puts them (dialog units to pixels by the dialog font's base units); a sheet is a
// dialog with tabs and OK, Cancel and Apply; every control kind has its widget. Update copies the
// model's state into the widget with the widget's signals blocked; a person's input on a widget
// goes to the model's User* calls and the widget then shows whatever the model kept.
// UI thread only.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/owl/backend.h"
#include "platform/owl/qt/backend_services.h"
#include "platform/owl/qt/dialog_units.h"
#include "platform/owl/window.h"

class QPainter;
class QPushButton;
class QTabWidget;
class TControl;
class TListWindow;
class TPropertySheet;

namespace owl::qt {

class TabRows;

class Views {
 public:
  explicit Views(BackendServices& services);
  Views(const Views&) = delete;
  Views& operator=(const Views&) = delete;
  ~Views();

  void Update(TWindow& window, Change change, int index);
  TRect ItemRect(const TListWindow& list, int row, int part) const;
  TEXTMETRIC TextMetrics(const TWindow& window) const;
  TPoint ClientOrigin(const TWindow& window) const;
  // The widget of a window, null when it has none.
  QWidget* WidgetOf(const TWindow* window) const;
  // The widget of the window's top-level window while it is on the screen, else null: the owner
  // of a box or dialog that the window opens.
  QWidget* ShownTopLevel(const TWindow* window) const;

 private:
  struct SheetParts {
    QPointer<QTabWidget> tabs;
    QPointer<TabRows> rows;  // the tabs' names, in place of the tab widget's bar
    QPointer<QPushButton> ok, cancel, apply;
    std::vector<std::pair<const TWindow*, QPointer<QWidget>>> containers;  // in page order
  };
  struct View {
    WindowKind kind;
    std::uint64_t serial;
    QPointer<QWidget> widget;
    QPointer<QWidget> body;  // where the window's children go
    BaseUnits units;         // of a dialog or page, taken by its controls
    std::shared_ptr<SheetParts> sheet;
  };

  View* ViewOf(const TWindow* window);
  const View* ViewOf(const TWindow* window) const;
  TWindow* Live(std::uint64_t serial) const;

  void Create(TWindow& window);
  void Destroy(TWindow& window);
  void CreateFrame(TWindow& window, View& view);
  void CreateDialog(TWindow& window, View& view);
  void CreateSheet(TPropertySheet& sheet, View& view);
  void CreatePage(TWindow& page, View& view);
  void CreateMessageBar(TWindow& bar, View& view);
  void CreatePaintWindow(TWindow& window, View& view);
  void CreateControl(TControl& control, View& view);  // control_views.cc
  void WireControl(TControl& control, QWidget* widget);

  // Copying the model's state into the widget.
  void ShowAll(TWindow& window, View& view);
  void ShowChange(TWindow& window, View& view, Change change, int index);
  void ShowText(TWindow& window, View& view);
  void ShowControlText(TWindow& window, View& view);  // control_views.cc
  void ShowCheck(TWindow& window, View& view);
  void ShowItems(TWindow& window, View& view);
  void ShowSelection(TWindow& window, View& view);
  void ShowVisible(TWindow& window, View& view);
  void ShowForeground(TWindow& window, View& view);  // foreground_views.cc
  // The modal window of the program that keeps the keyboard over `window` (its `widget`), or null.
  QWidget* ModalKeeper(const TWindow& window, const QWidget* widget) const;  // foreground_views.cc
  void ShowGeometry(TWindow& window, View& view);
  void ShowControlGeometry(TWindow& window, View& view);  // control_views.cc
  void ShowFrameLayout(TWindow& frame, View& view);
  void ShowMenu(TWindow& frame, View& view);
  void ShowPages(TPropertySheet& sheet, View& view);
  void ShowSheetButtons(TPropertySheet& sheet, View& view);
  void ShowActivePage(TPropertySheet& sheet, View& view);
  // After a person's input: the widget shows what the model kept (the model may refuse input).
  void Reshow(std::uint64_t serial);

  void FrameStateChanged(std::uint64_t serial);
  void Paint(std::uint64_t serial, QPainter& painter);

  BackendServices& services_;
  std::map<const TWindow*, View> views_;
  bool applyingState_ = false;  // our own show-state changes, which Qt reports back
};

}  // namespace owl::qt
