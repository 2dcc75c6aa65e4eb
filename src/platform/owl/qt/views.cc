// The views of frames, message bars, self-painting windows, dialogs, sheets and pages, and the
// dispatch of the model's changes. The controls' views are in control_views.cc.
#include "platform/owl/qt/views.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/owl/dc.h"
#include "platform/owl/frame_window.h"
#include "platform/owl/list_window.h"
#include "platform/owl/message_bar.h"
#include "platform/owl/property_sheet.h"
#include "platform/owl/qt/icon_images.h"
#include "platform/owl/qt/list_view_widget.h"
#include "platform/owl/qt/menu_builder.h"
#include "platform/owl/qt/qt_text.h"
#include "platform/owl/qt/system_texts.h"
#include "platform/owl/qt/tab_rows.h"
#include "platform/owl/qt/widgets.h"
#include "platform/owl/window_registry.h"

namespace owl::qt {
namespace {

// A frame that names no size: wide enough for a status line, high enough for a few.
constexpr int kFrameWidth = 520;
constexpr int kFrameHeight = 220;

bool IsFrame(WindowKind kind) { return kind == WindowKind::FrameWindow || kind == WindowKind::DecoratedFrame; }

// Converts the template's cx and cy from dialog units to pixels, using base units measured in the
// dialog's own font. Both output pointers may be null, as when ShowPages wants only the size. If
// the template cannot be read, *font is left alone, so callers set it to the application's font
// beforehand.
QSize TemplateSize(const TDialog& dialog, BaseUnits* units, QFont* font) {
  try {
    const DialogTemplate& entry = dialog.GetTemplate();
    QFont dialogFont = DialogFont(entry);
    BaseUnits base = BaseUnitsOf(dialogFont);
    if (units) *units = base;
    if (font) *font = dialogFont;
    return DialogSize(base, entry.cx, entry.cy);
  } catch (...) {
    // The model refuses a dialog without its template before it is made; this only guards.
    if (units) *units = BaseUnitsOf(QApplication::font());
    return QSize(200, 100);
  }
}

}  // namespace

Views::Views(BackendServices& services) : services_(services) {}

Views::~Views() {
  // Top-level widgets delete their children; a child's own pointer is then null.
  for (auto& [window, view] : views_) {
    if (view.widget && view.widget->isWindow()) delete view.widget.data();
  }
}

// Gives null both for a window without an entry and for one whose widget Qt has already deleted
// along with its parent. A caller that gets a view can therefore use its widget unchecked. Entries
// are keyed by the address of a real window, so a null window also gives null, which Reshow and
// Paint rely on after Live.
Views::View* Views::ViewOf(const TWindow* window) {
  auto it = views_.find(window);
  return it == views_.end() || !it->second.widget ? nullptr : &it->second;
}

const Views::View* Views::ViewOf(const TWindow* window) const {
  auto it = views_.find(window);
  return it == views_.end() || !it->second.widget ? nullptr : &it->second;
}

// Handlers that outlive a call keep the window's serial, not its pointer, and look it up here each
// time they run. A null result means that the window has gone, and the handler then does nothing.
TWindow* Views::Live(std::uint64_t serial) const { return owl::detail::FindWindow(serial); }

QWidget* Views::WidgetOf(const TWindow* window) const {
  const View* view = ViewOf(window);
  return view ? view->widget.data() : nullptr;
}

// Supplies the Qt parent for a new dialog or sheet. A top level that has no view or is not visible
// gives null, and the new window then has no parent and is not made window modal.
QWidget* Views::ShownTopLevel(const TWindow* window) const {
  if (window == nullptr) return nullptr;
  const View* view = ViewOf(const_cast<TWindow*>(window)->GetTopLevel());
  if (view == nullptr || !view->widget->isVisible()) return nullptr;
  return view->widget->window();
}

// --- Changes

void Views::Update(TWindow& window, Change change, int index) {
  // Creation and destruction are settled before the lookup, since a window being created has no
  // view yet. Other changes to a window without a view are dropped here; ShowAll shows the model's
  // state in full when the view is made.
  if (change == Change::Created) {
    Create(window);
    return;
  }
  if (change == Change::Destroyed) {
    Destroy(window);
    return;
  }
  View* view = ViewOf(&window);
  if (view == nullptr) return;
  ShowChange(window, *view, change, index);
}

void Views::ShowChange(TWindow& window, View& view, Change change, int index) {
  QWidget* widget = view.widget;
  // Signals are blocked so that a change coming from the model does not return to it as if a
  // person had made it. The blocker covers one object only, so a sheet's tab widget needs its own:
  // its currentChanged would otherwise call UserSelectTab.
  QSignalBlocker block(widget);
  QSignalBlocker blockTabs(view.sheet ? static_cast<QObject*>(view.sheet->tabs.data()) : nullptr);
  // These casts give null when the window or widget is of another type, and the cases below then
  // skip the change.
  auto* list = dynamic_cast<ListViewWidget*>(widget);
  const TListWindow* listWindow = dynamic_cast<const TListWindow*>(&window);
  TPropertySheet* sheet = dynamic_cast<TPropertySheet*>(&window);
  switch (change) {
    case Change::Text: ShowText(window, view); break;
    case Change::Check: ShowCheck(window, view); break;
    case Change::Enabled:
      // A disabled Qt window would disable the dialogs it owns too; the model disables a modal
      // window's owner, whose input it then refuses, and Qt blocks it as the dialog's parent.
      if (!widget->isWindow()) widget->setEnabled(window.IsWindowEnabled());
      if (IsControlKind(view.kind)) ShowControlText(window, view);
      break;
    case Change::Visible: ShowVisible(window, view); break;
    case Change::Focus: widget->setFocus(Qt::OtherFocusReason); break;
    case Change::Foreground: ShowForeground(window, view); break;
    case Change::Geometry: ShowGeometry(window, view); break;
    case Change::Items: ShowItems(window, view); break;
    case Change::Selection: ShowSelection(window, view); break;
    case Change::Columns:
      if (list && listWindow) list->SetColumns(*listWindow);
      break;
    case Change::RowInserted:
      if (list && listWindow) list->InsertRow(*listWindow, index);
      break;
    case Change::RowDeleted:
      if (list) list->RemoveRow(index);
      break;
    case Change::RowChanged:
      if (list && listWindow) list->SetRow(*listWindow, index);
      break;
    case Change::RowsCleared:
      if (list && listWindow) list->SetRows(*listWindow);
      break;
    case Change::Images:
      if (list && listWindow) list->SetImages(*listWindow);
      // The same change also serves frames: their icon id becomes the window's icon, and id 0
      // clears it.
      if (auto* frame = dynamic_cast<TFrameWindow*>(&window)) {
        widget->setWindowIcon(frame->GetIconId() ? IconOf(frame->GetIconId()) : QIcon());
      }
      break;
    case Change::Colors:
      if (list && listWindow) list->SetColors(*listWindow);
      break;
    case Change::HotKey: ShowControlText(window, view); break;
    case Change::Menu: ShowMenu(window, view); break;
    case Change::SheetButtons:
      if (sheet) ShowSheetButtons(*sheet, view);
      break;
    case Change::PagesChanged:
      if (sheet) ShowPages(*sheet, view);
      break;
    case Change::ActivePage:
      if (sheet) ShowActivePage(*sheet, view);
      break;
    case Change::Invalidate: widget->update(); break;
    case Change::Created:
    case Change::Destroyed: break;
  }
}

void Views::ShowAll(TWindow& window, View& view) {
  // The order matters: Items come before Selection, PagesChanged before the sheet's buttons, and
  // Visible last, so that a window first appears with its text, contents and size in place.
  // Changes that name a single row are not replayed, which is why the index can be -1.
  for (Change change : {Change::Text, Change::Enabled, Change::Check, Change::Items, Change::Selection,
                        Change::Columns, Change::Images, Change::Colors, Change::HotKey, Change::Menu,
                        Change::PagesChanged, Change::SheetButtons, Change::Geometry, Change::Visible}) {
    ShowChange(window, view, change, -1);
  }
}

// Puts the model's text, check mark and selection back on a control, whatever the widget shows at
// the moment. Signals stay blocked meanwhile, so that the correction is not reported as new input.
void Views::Reshow(std::uint64_t serial) {
  TWindow* window = Live(serial);
  View* view = ViewOf(window);
  if (view == nullptr) return;
  QSignalBlocker block(view->widget);
  ShowControlText(*window, *view);
  ShowCheck(*window, *view);
  ShowSelection(*window, *view);
}

// --- Making and ending views

void Views::Create(TWindow& window) {
  // Starts with a null widget, body and sheet; the creating function for the kind fills them in.
  // One that cannot finish, for example because the parent has no view, leaves the widget null.
  View view{window.Kind(), window.Serial(), nullptr, nullptr, BaseUnits{}, nullptr};
  switch (view.kind) {
    case WindowKind::FrameWindow:
    case WindowKind::DecoratedFrame: CreateFrame(window, view); break;
    case WindowKind::Dialog: CreateDialog(window, view); break;
    case WindowKind::PropertySheet:
      if (auto* sheet = dynamic_cast<TPropertySheet*>(&window)) CreateSheet(*sheet, view);
      break;
    case WindowKind::PropertyPage: CreatePage(window, view); break;
    case WindowKind::MessageBar: CreateMessageBar(window, view); break;
    case WindowKind::Window: CreatePaintWindow(window, view); break;
    default:
      if (auto* control = dynamic_cast<TControl*>(&window)) CreateControl(*control, view);
      break;
  }
  // Nothing is stored for a window without a widget, so its later changes end in Update.
  if (!view.widget) return;
  // The view enters the table before its state is shown, because the showing code finds widgets by
  // window through that table. The copy shares the SheetParts with the local view, as both hold
  // the same shared pointer.
  View& stored = views_[&window] = view;
  ShowAll(window, stored);
  TWindow* parent = window.GetParent();
  // A frame lays itself out when it is created, when its children may have no widgets yet. Each
  // child that gets a view therefore has the frame's layout built again, or it would not be placed
  // in it.
  if (!window.IsTopLevel() && parent != nullptr) {
    if (View* frame = ViewOf(parent); frame && IsFrame(frame->kind)) ShowFrameLayout(*parent, *frame);
  }
}

void Views::Destroy(TWindow& window) {
  auto it = views_.find(&window);
  if (it == views_.end()) return;
  // The pointer is copied out because erasing the entry ends the view that holds it. Erasing comes
  // before hiding, so that a state change or paint arriving meanwhile finds no view and returns.
  QPointer<QWidget> widget = it->second.widget;
  views_.erase(it);
  if (widget) {
    widget->hide();
    services_.Dispose(widget);
  }
}

// Builds a main window whose central widget holds a vertical layout, which ShowFrameLayout fills
// later. The style bits choose the title bar's buttons: WS_SYSMENU with WS_MINIMIZEBOX gives a
// system menu, close and minimise, but no maximise.
void Views::CreateFrame(TWindow& window, View& view) {
  auto* frame = new FrameWidget();
  auto* central = new QWidget(frame);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  frame->setCentralWidget(central);
  const DWORD style = window.Attr.Style;
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  // WS_MINIMIZEBOX and WS_MAXIMIZEBOX share their bits with WS_GROUP and WS_TABSTOP: a frame's
  // style means the boxes.
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  frame->setWindowFlags(flags);
  // Both sizes must be positive for either to be used: a width of 400 with a height of 0 gives 520
  // by 220, not 400 by 220.
  const QSize size = window.Attr.W > 0 && window.Attr.H > 0 ? QSize(window.Attr.W, window.Attr.H)
                                                            : QSize(kFrameWidth, kFrameHeight);
  if (style & WS_THICKFRAME) {
    frame->resize(size);
  } else {
    frame->setFixedSize(size);
  }
  const std::uint64_t serial = window.Serial();
  // A close request only passes SC_CLOSE to the model, which decides what follows. The view itself
  // ends when the model reports Destroyed.
  frame->onClose = [this, serial] {
    services_.Dispatch([&] {
      if (TWindow* w = Live(serial)) w->UserSysCommand(SC_CLOSE);
    });
  };
  frame->onStateChange = [this, serial] { FrameStateChanged(serial); };
  view.widget = frame;
  // Children are parented to the central widget, not to the frame, so that their positions start
  // below the menu bar. ClientOrigin measures from the same widget.
  view.body = central;
  view.units = BaseUnitsOf(frame->font());
}

void Views::CreateDialog(TWindow& window, View& view) {
  auto* dialog = dynamic_cast<TDialog*>(&window);
  if (dialog == nullptr) return;
  auto* widget = new DialogWidget(ShownTopLevel(window.GetParent()));
  widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
  // Window modality blocks the parent's window, so it is set only when there is one.
  if (widget->parentWidget()) widget->setWindowModality(Qt::WindowModal);
  QFont font = QApplication::font();
  // TemplateSize also fills in the units and the font, so it has to run before setFont.
  widget->setFixedSize(TemplateSize(*dialog, &view.units, &font));
  widget->setFont(font);
  widget->setObjectName(QStringLiteral("dialog-%1").arg(dialog->GetResourceId()));
  const std::uint64_t serial = window.Serial();
  widget->onClose = [this, serial] {
    services_.Dispatch([&] {
      if (TWindow* w = Live(serial)) w->UserSysCommand(SC_CLOSE);
    });
  };
  view.widget = widget;
  view.body = widget;
}

void Views::CreateSheet(TPropertySheet& sheet, View& view) {
  auto* widget = new DialogWidget(ShownTopLevel(sheet.GetParent()));
  widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
  if (widget->parentWidget()) widget->setWindowModality(Qt::WindowModal);
  widget->setObjectName(QStringLiteral("sheet"));
  auto* layout = new QVBoxLayout(widget);
  // The sheet keeps the size its layout asks for, so it grows or shrinks by itself when pages, tab
  // rows or the Apply button change. No code here resizes it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto parts = std::make_shared<SheetParts>();
  parts->tabs = new QTabWidget(widget);
  parts->tabs->setObjectName(QStringLiteral("sheet-tabs"));
  parts->rows = new TabRows(parts->tabs, widget);
  auto* pages = new QVBoxLayout();
  // No gap is left between the rows and the tab widget, so the chosen tab touches its page.
  pages->setSpacing(0);
  pages->addWidget(parts->rows);
  pages->addWidget(parts->tabs);
  layout->addLayout(pages);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  parts->ok = new QPushButton(SheetButtonText(SheetButton::Ok), widget);
  parts->cancel = new QPushButton(SheetButtonText(SheetButton::Cancel), widget);
  parts->apply = new QPushButton(SheetButtonText(SheetButton::Apply), widget);
  parts->ok->setDefault(true);
  const std::pair<QPushButton*, int> presses[] = {
      {parts->ok, PSBTN_OK}, {parts->cancel, PSBTN_CANCEL}, {parts->apply, PSBTN_APPLYNOW}};
  const char* names[] = {"sheet-ok", "sheet-cancel", "sheet-apply"};
  const std::uint64_t serial = sheet.Serial();
  for (size_t i = 0; i < 3; ++i) {
    QPushButton* button = presses[i].first;
    const int press = presses[i].second;
    button->setObjectName(QLatin1String(names[i]));
    buttons->addWidget(button);
    // The button's number and the sheet's serial are captured by value, because the loop's
    // variables end long before a click. A sheet that has gone by then is not found, and the press
    // is ignored.
    QObject::connect(button, &QPushButton::clicked, button, [this, serial, press] {
      services_.Dispatch([&] {
        if (auto* s = dynamic_cast<TPropertySheet*>(Live(serial))) s->UserPressButton(press);
      });
    });
  }
  layout->addLayout(buttons);
  // Runs when a person turns the page, since the model's own changes come with this signal
  // blocked. The model hears of the choice first and may refuse it; the tabs are then set to
  // whatever page the model holds.
  QObject::connect(parts->tabs, &QTabWidget::currentChanged, widget, [this, serial](int index) {
    services_.Dispatch([&] {
      if (auto* s = dynamic_cast<TPropertySheet*>(Live(serial))) s->UserSelectTab(index);
    });
    // A refused tab goes back to the page the sheet shows.
    auto* s = dynamic_cast<TPropertySheet*>(Live(serial));
    // The sheet is looked up again after the dispatch, because the handler may have ended it. If
    // page 0 is active and a move to page 2 is refused, the active index is still 0 and the tabs
    // go back there.
    if (View* v = ViewOf(s)) {
      // Without the blocker, moving the tabs back would enter this handler again. It also silences
      // the signal that the tab rows listen to, so ShowActivePage syncs them itself.
      QSignalBlocker block(v->sheet->tabs.data());
      ShowActivePage(*s, *v);
    }
  });
  widget->onClose = [this, serial] {
    services_.Dispatch([&] {
      if (TWindow* w = Live(serial)) w->UserSysCommand(SC_CLOSE);
    });
  };
  view.widget = widget;
  view.body = widget;
  view.units = BaseUnitsOf(widget->font());
  view.sheet = parts;
}

// A page lives inside the container that ShowPages made for it, found by comparing page pointers.
// Without a sheet view or a container the page gets no view, so the sheet must have shown its
// pages first.
void Views::CreatePage(TWindow& page, View& view) {
  View* sheet = ViewOf(page.GetParent());
  if (sheet == nullptr || !sheet->sheet) return;
  QWidget* container = nullptr;
  for (auto& [window, box] : sheet->sheet->containers) {
    if (window == &page) container = box;
  }
  if (container == nullptr) return;
  auto* widget = new QWidget(container);
  QFont font = QApplication::font();
  const QSize size = TemplateSize(dynamic_cast<TDialog&>(page), &view.units, &font);
  widget->setFont(font);
  widget->setGeometry(QRect(QPoint(0, 0), size));
  widget->setObjectName(QStringLiteral("page-%1").arg(dynamic_cast<TDialog&>(page).GetResourceId()));
  view.widget = widget;
  view.body = widget;
}

void Views::CreateMessageBar(TWindow& bar, View& view) {
  View* parent = ViewOf(bar.GetParent());
  if (parent == nullptr) return;
  auto* label = new QLabel(parent->body);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  label->setTextFormat(Qt::PlainText);
  label->setMargin(1);
  // A long text must not widen the frame: the bar takes the frame's width.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // A point size of 0 or less keeps the label's default font; QFont accepts only positive sizes.
  if (auto* messageBar = dynamic_cast<TMessageBar*>(&bar); messageBar && messageBar->GetFontPointSize() > 0) {
    QFont font = label->font();
    font.setPointSize(messageBar->GetFontPointSize());
    label->setFont(font);
  }
  label->setObjectName(QStringLiteral("message-bar"));
  view.widget = label;
  view.body = label;
}

// A child needs its parent's view for a place to live and gets no view without it. A top-level
// window is made without a Qt parent and starts at the default frame size.
void Views::CreatePaintWindow(TWindow& window, View& view) {
  View* parent = window.IsTopLevel() ? nullptr : ViewOf(window.GetParent());
  if (!window.IsTopLevel() && parent == nullptr) return;
  auto* widget = new PaintWidget(parent ? parent->body.data() : nullptr);
  // Qt fills the background with the Base colour before the paint handler runs, so the model has
  // only its text to draw.
  widget->setAutoFillBackground(true);
  widget->setBackgroundRole(QPalette::Base);
  const std::uint64_t serial = window.Serial();
  widget->onPaint = [this, serial](QPainter& painter) { Paint(serial, painter); };
  widget->onMouse = [this, serial](UINT msg, QPoint point, UINT keys) {
    services_.Dispatch([&] {
      TWindow* w = Live(serial);
      // Input is checked against the model here, since a disabled top-level window stays enabled
      // in Qt. The point is packed as Windows does it, with x in the low word and y in the high
      // word.
      if (w && w->AcceptsUserInput()) w->SendMessage(msg, keys, MAKELPARAM(point.x(), point.y()));
    });
  };
  if (parent == nullptr) widget->resize(kFrameWidth, kFrameHeight);
  view.widget = widget;
  view.body = widget;
  view.units = parent ? parent->units : BaseUnitsOf(widget->font());
}

// --- Showing the model's state

void Views::ShowText(TWindow& window, View& view) {
  const QString text = ToQt(window.GetWindowText());
  if (view.widget->isWindow()) {
    view.widget->setWindowTitle(text);
  } else if (view.kind == WindowKind::MessageBar) {
    static_cast<QLabel*>(view.widget.data())->setText(text);
  } else if (IsControlKind(view.kind)) {
    ShowControlText(window, view);
  }
}

void Views::ShowVisible(TWindow& window, View& view) {
  QWidget* widget = view.widget;
  if (view.kind == WindowKind::PropertyPage) {
    // The sheet's tabs show one page at a time; a page stays shown in its tab.
    widget->setVisible(true);
    return;
  }
  if (!widget->isWindow()) {
    widget->setVisible((window.Attr.Style & WS_VISIBLE) != 0);
    return;
  }
  // Showing a window can make Qt report a state change before the call returns. While this flag is
  // set FrameStateChanged ignores such reports, which would otherwise go back to the model as a
  // person's command.
  applyingState_ = true;
  // Shown while a modal window of the program is up, a window leaves it the keyboard.
  QWidget* keeper = ModalKeeper(window, widget);
  // The attribute stays on the widget, so it is written each time, and cleared once no modal
  // window needs the keyboard.
  widget->setAttribute(Qt::WA_ShowWithoutActivating, keeper != nullptr);
  if ((window.Attr.Style & WS_VISIBLE) == 0 || !window.IsWindow()) {
    // An iconified window is hidden as it is: clearing its minimised state first maps it again,
    // and the window manager, handed a map and an unmap at once, lets go of it, leaving it on the
    // screen undecorated. Its minimised state is cleared when it is shown again (showNormal).
    widget->hide();
  } else if (window.IsIconic()) {
    widget->showMinimized();
  } else if (window.IsZoomed()) {
    // The minimised state is tested first, so a window that is both iconic and zoomed is shown
    // minimised.
    widget->showMaximized();
  } else if (!widget->isVisible() || widget->isMinimized() || widget->isMaximized()) {
    // Called only when something has to change: a window already visible in its normal state is
    // left as it is.
    widget->showNormal();
  }
  if (keeper != nullptr && widget->isVisible()) keeper->raise();
  applyingState_ = false;
}

// Only frames and controls take their geometry from here; dialogs are sized by their template and
// sheets by their layout. For a frame, the size applies only if both parts are positive, and the
// position if either is. CW_USEDEFAULT is negative as an int, so with it as X and a Y of 40 the
// frame moves to 0, 40.
void Views::ShowGeometry(TWindow& window, View& view) {
  if (IsFrame(view.kind)) {
    const TWindow::TWindowAttr& attr = window.Attr;
    if (attr.W > 0 && attr.H > 0) {
      if (attr.Style & WS_THICKFRAME) {
        view.widget->resize(attr.W, attr.H);
      } else {
        view.widget->setFixedSize(attr.W, attr.H);
      }
    }
    // CW_USEDEFAULT and an unset position leave the place to the window manager.
    if (attr.X > 0 || attr.Y > 0) view.widget->move(attr.X > 0 ? attr.X : 0, attr.Y > 0 ? attr.Y : 0);
    ShowFrameLayout(window, view);
  } else if (IsControlKind(view.kind)) {
    ShowControlGeometry(window, view);
  }
}

// Rebuilds the frame's column from nothing, so it can run after any change. Taking an item out and
// deleting it removes only the layout's record of the widget, and the widget itself stays.
void Views::ShowFrameLayout(TWindow& frame, View& view) {
  auto* layout = qobject_cast<QVBoxLayout*>(view.body->layout());
  auto* frameWindow = dynamic_cast<TFrameWindow*>(&frame);
  if (layout == nullptr || frameWindow == nullptr) return;
  while (QLayoutItem* item = layout->takeAt(0)) delete item;
  // The first decoration inserted lies nearest the client: top ones go upwards from it, bottom
  // ones downwards. Left and right decorations are stacked like top and bottom ones.
  std::vector<QWidget*> above, below;
  if (auto* decorated = dynamic_cast<TDecoratedFrame*>(&frame)) {
    for (const auto& [decoration, location] : decorated->GetDecorations()) {
      QWidget* widget = WidgetOf(decoration);
      // A decoration without a view is left out for now; Create runs this layout again once it has
      // one.
      if (widget == nullptr) continue;
      (location == TDecoratedFrame::Top || location == TDecoratedFrame::Left ? above : below).push_back(widget);
    }
  }
  // With A and B inserted at the top and C and D at the bottom, the column reads B, A, client, C,
  // D. The upper list is walked backwards for this, the lower one forwards.
  for (auto it = above.rbegin(); it != above.rend(); ++it) layout->addWidget(*it);
  if (QWidget* client = WidgetOf(frameWindow->GetClientWindow())) {
    // The stretch factor gives the client the height that the bars leave. Without a client, an
    // empty stretch takes that height and keeps the bars at their edges.
    layout->addWidget(client, 1);
  } else {
    layout->addStretch(1);
  }
  for (QWidget* widget : below) layout->addWidget(widget);
}

void Views::ShowMenu(TWindow& frame, View& view) {
  auto* frameWindow = dynamic_cast<TFrameWindow*>(&frame);
  auto* widget = dynamic_cast<FrameWidget*>(view.widget.data());
  if (frameWindow == nullptr || widget == nullptr) return;
  // A new bar: the old one goes with its actions and menus (Qt deletes it once its handlers end).
  auto* bar = new QMenuBar(widget);
  widget->setMenuBar(bar);
  const std::uint64_t serial = frame.Serial();
  FillMenuBar(*bar, frameWindow->GetMenu().Items(), [this, serial](UINT command) {
    services_.Dispatch([&] {
      // Command 0 names no command and is not passed on.
      if (TWindow* w = Live(serial); w && command) w->UserCommand(command);
    });
  });
  bar->setVisible(frameWindow->GetMenu().GetMenuItemCount() > 0);
}

// Rebuilds the tabs from the sheet's pages but keeps the container of each page that remains,
// because the page's widget lives in it. Containers of pages that have left are disposed of.
// Callers need the tab widget's signals blocked, as ShowChange does, since removing and adding
// tabs changes the current index.
void Views::ShowPages(TPropertySheet& sheet, View& view) {
  SheetParts& parts = *view.sheet;
  std::vector<std::pair<const TWindow*, QPointer<QWidget>>> containers;
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    TPropertyPage* page = sheet.GetPage(i);
    QPointer<QWidget> container;
    for (auto& [window, box] : parts.containers) {
      if (window == page) container = box;
    }
    if (!container) {
      container = new QWidget();
      // The page's own widget may come later and is not in a layout, so the container has to state
      // the size. TabRows reads it for the width of the rows.
      container->setMinimumSize(TemplateSize(*page, nullptr, nullptr));
    }
    containers.emplace_back(page, container);
  }
  for (auto& [window, box] : parts.containers) {
    bool kept = false;
    for (auto& [w, b] : containers) kept = kept || b == box;
    if (!kept && box) services_.Dispose(box);
  }
  parts.containers = std::move(containers);
  while (parts.tabs->count() > 0) parts.tabs->removeTab(0);
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    // Tabs are added in page order, so a tab's index equals its page's index. ShowActivePage and
    // UserSelectTab depend on that.
    parts.tabs->addTab(parts.containers[i].second, ToQt(sheet.GetPage(i)->GetTitle()));
  }
  ShowActivePage(sheet, view);
}

void Views::ShowActivePage(TPropertySheet& sheet, View& view) {
  const int active = sheet.GetActivePageIndex();
  // An index outside the tabs, such as one for a sheet without pages, leaves the current tab
  // alone.
  if (active >= 0 && active < view.sheet->tabs->count()) view.sheet->tabs->setCurrentIndex(active);
  // The rows normally follow currentChanged, but callers block that signal, so they are told
  // directly.
  view.sheet->rows->Sync();
}

void Views::ShowSheetButtons(TPropertySheet& sheet, View& view) {
  SheetParts& parts = *view.sheet;
  parts.ok->setText(SheetButtonText(sheet.IsCancelToClose() ? SheetButton::Close : SheetButton::Ok));
  parts.cancel->setEnabled(sheet.IsCancelEnabled());
  parts.apply->setVisible(sheet.HasApplyButton());
  parts.apply->setEnabled(sheet.IsApplyEnabled());
}

// --- Geometry and painting

TRect Views::ItemRect(const TListWindow& list, int row, int part) const {
  const View* view = ViewOf(&list);
  auto* widget = view ? dynamic_cast<ListViewWidget*>(view->widget.data()) : nullptr;
  // A list without a widget still gets an answer, computed by DefaultItemRect from the model
  // alone.
  return widget ? widget->ItemRect(row, part) : DefaultItemRect(list, row, part);
}

TEXTMETRIC Views::TextMetrics(const TWindow& window) const {
  const View* view = ViewOf(&window);
  QFontMetrics metrics(view ? view->widget->font() : QApplication::font());
  return TEXTMETRIC{metrics.height(), metrics.averageCharWidth(), metrics.leading()};
}

TPoint Views::ClientOrigin(const TWindow& window) const {
  const View* view = ViewOf(&window);
  if (view == nullptr) return TPoint();
  QWidget* client = view->body;
  // A list's items are drawn in its viewport, which starts inside the frame and below any header,
  // so the origin is taken there.
  if (auto* list = dynamic_cast<ListViewWidget*>(view->widget.data())) client = list->viewport();
  QPoint origin = client->mapToGlobal(QPoint(0, 0));
  return TPoint(origin.x(), origin.y());
}

// The model does not draw on the widget. It writes text runs into a TDC, whose metrics come from
// the widget's font, and the runs are then drawn with that same font, so that what the model
// measured matches the screen.
void Views::Paint(std::uint64_t serial, QPainter& painter) {
  TWindow* window = Live(serial);
  View* view = ViewOf(window);
  if (view == nullptr) return;
  // The font is copied because the model's handler may end the view; nothing after the dispatch
  // uses the view again.
  const QFont font = view->widget->font();
  const QFontMetrics metrics(font);
  TDC dc(TEXTMETRIC{metrics.height(), metrics.averageCharWidth(), metrics.leading()});
  services_.Dispatch([&] {
    if (TWindow* w = Live(serial)) w->ViewPaint(dc);
  });
  painter.setFont(font);
  // A run's y is the top of the text, while QPainter expects the baseline. With y at 10 and an
  // ascent of 12, the text is drawn at 22.
  for (const TDC::TextRun& run : dc.Runs()) painter.drawText(run.x, run.y + metrics.ascent(), ToQt(run.text));
}

void Views::FrameStateChanged(std::uint64_t serial) {
  TWindow* window = Live(serial);
  View* view = ViewOf(window);
  if (view == nullptr || applyingState_) return;
  QWidget* widget = view->widget;
  // Only a change the model does not know yet is a person's: the window manager also reports the
  // states the model set, some of them later.
  UINT command = 0;
  // Each branch compares the widget's state with the model's, so a report of a state the model
  // already holds gives no command. A maximised window can also be minimised in Qt, so the last
  // two branches require that it is not. Restoring from the iconic state counts only for a visible
  // widget, since a hidden one may simply have been hidden by the model.
  if (widget->isMinimized() && !window->IsIconic()) {
    command = SC_MINIMIZE;
  } else if (!widget->isMinimized() && window->IsIconic() && widget->isVisible()) {
    command = SC_RESTORE;
  } else if (widget->isMaximized() && !widget->isMinimized() && !window->IsZoomed()) {
    command = SC_MAXIMIZE;
  } else if (!widget->isMaximized() && !widget->isMinimized() && window->IsZoomed()) {
    command = SC_RESTORE;
  }
  if (command == 0) return;
  services_.Dispatch([&] {
    if (TWindow* w = Live(serial)) w->UserSysCommand(command);
  });
  // The model may have chosen otherwise (hidden rather than minimised, or refused): show its
  // state once Qt has finished with this change.
  QMetaObject::invokeMethod(
      widget,
      [this, serial] {
        // Other events may run before this queued call, so the window is looked up again. The
        // widget is the call's context, and Qt drops the call if the widget is deleted first.
        TWindow* w = Live(serial);
        if (View* v = ViewOf(w)) ShowVisible(*w, *v);
      },
      Qt::QueuedConnection);
}

}  // namespace owl::qt
