// The controls' views: the widget of each control kind, where the template puts it, what it shows
// of the model, and the input it hands to the model's User* calls.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

#include "platform/owl/button.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/hot_key_control.h"
#include "platform/owl/list_box.h"
#include "platform/owl/list_window.h"
#include "platform/owl/qt/icon_images.h"
#include "platform/owl/qt/list_view_widget.h"
#include "platform/owl/qt/qt_text.h"
#include "platform/owl/qt/views.h"
#include "platform/owl/qt/virtual_keys.h"
#include "platform/owl/qt/widgets.h"
#include "platform/owl/static.h"
#include "platform/owl/window_registry.h"

namespace owl::qt {
namespace {

// Builds the Qt widget of each control and keeps widget and model in step both ways. CreateControl
// makes the widget and WireControl connects its input; the Show methods copy geometry, text, check
// state, items and selection from the model to the widget. Input handlers hold the control's
// serial, not a pointer, and look the control up through LiveAs, which gives null when it is gone
// or of another type. Since the Show methods change widgets that are already wired, they must not
// set off the signals that report a user's input, or the model would take its own state for typing
// or a choice.
template <class T>
T* LiveAs(std::uint64_t serial) {
  return dynamic_cast<T*>(owl::detail::FindWindow(serial));
}

// The low two bits are compared as a number, not as flags. In Win32 SS_CENTER is 1 and SS_RIGHT is
// 2; the values 0 and 3 both fall to the left.
Qt::Alignment StaticAlignment(DWORD style) {
  switch (style & 0x3) {
    case SS_CENTER: return Qt::AlignHCenter | Qt::AlignTop;
    case SS_RIGHT: return Qt::AlignRight | Qt::AlignTop;
    default: return Qt::AlignLeft | Qt::AlignTop;
  }
}

// Sets a line edit's text only when it differs, keeping the caret where it was.
void SetLineText(QLineEdit* edit, const QString& text) {
  // Setting equal text would still drop the selection and the undo history. When setText does run
  // it emits textChanged but not textEdited, the signal WireControl listens to, so no blocker is
  // needed here.
  if (edit->text() == text) return;
  const int caret = edit->cursorPosition();
  edit->setText(text);
  // A caret beyond the new text moves to its end: caret 7 with the new text "abc" becomes 3.
  edit->setCursorPosition(caret < text.size() ? caret : static_cast<int>(text.size()));
}

}  // namespace

void Views::CreateControl(TControl& control, View& view) {
  View* parent = ViewOf(control.GetParent());
  // The parent's view must have its body before its controls are created; otherwise the view is
  // left without a widget.
  if (parent == nullptr || !parent->body) return;
  QWidget* body = parent->body;
  // Copied from the parent because ShowControlGeometry later converts the template's numbers with
  // the control's own view.
  view.units = parent->units;
  const DWORD style = control.Attr.Style;
  QWidget* widget = nullptr;
  switch (control.Kind()) {
    case WindowKind::Static: {
      auto* label = new QLabel(body);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(StaticAlignment(style));
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      widget = label;
      break;
    }
    case WindowKind::Icon: {
      auto* label = new QLabel(body);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      widget = label;
      break;
    }
    case WindowKind::GroupBox: {
      auto* box = new QGroupBox(body);
      // The controls inside the frame are its siblings, not its children, so the box must let the
      // mouse through to them.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      widget = box;
      break;
    }
    case WindowKind::Edit:
      if (style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(body);
        edit->setLineWrapMode((style & WS_HSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        // Tab moves on to the next control, as in a dialog's multi-line edit (it takes no tabs).
        edit->setTabChangesFocus(true);
        widget = edit;
      } else {
        auto* edit = new QLineEdit(body);
        if (style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
        if (style & ES_RIGHT) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        widget = edit;
      }
      break;
    case WindowKind::CheckBox: widget = new QCheckBox(body); break;
    case WindowKind::RadioButton: {
      // The model checks and clears the buttons of a group.
      auto* radio = new QRadioButton(body);
      // Qt's automatic exclusion works on all radio buttons of one parent. Here each one is a
      // child of the same body, so a choice in one group would clear the choice in another.
      radio->setAutoExclusive(false);
      widget = radio;
      break;
    }
    case WindowKind::Button: {
      auto* button = new QPushButton(body);
      // The button type is a number under the mask, so it is compared whole rather than tested as
      // a bit.
      button->setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      widget = button;
      break;
    }
    case WindowKind::ComboBox: {
      auto* combo = new QComboBox(body);
      // In Win32 CBS_DROPDOWNLIST is 3 and shares its bits with CBS_SIMPLE (1) and CBS_DROPDOWN
      // (2), so only the whole masked value tells them apart.
      combo->setEditable((style & CBS_TYPEMASK) != CBS_DROPDOWNLIST);
      // By default Enter in the edit part would add the typed text as an item that the model does
      // not have, and the indexes would no longer match.
      combo->setInsertPolicy(QComboBox::NoInsert);
      widget = combo;
      break;
    }
    case WindowKind::ListBox: widget = new ListBoxWidget(body); break;
    case WindowKind::ListView: widget = new ListViewWidget(control.Serial(), body); break;
    case WindowKind::HotKey: widget = new HotKeyEdit(body); break;
    // Any other kind gets no widget and is not wired.
    default: return;
  }
  widget->setObjectName(QStringLiteral("control-%1").arg(control.GetId()));
  // A new child is stacked on top of its siblings, so the box goes to the bottom, where it cannot
  // cover controls created before it.
  if (control.Kind() == WindowKind::GroupBox) widget->lower();
  view.widget = widget;
  view.body = widget;
  WireControl(control, widget);
}

// Picks the connection by the widget's Qt type, not by the control's kind. The inner lambdas
// capture by reference, which requires Dispatch to run the action before it returns.
void Views::WireControl(TControl& control, QWidget* widget) {
  const std::uint64_t serial = control.Serial();
  // The model may destroy the control inside the action, so Reshow too gets the serial rather than
  // the control.
  auto input = [this, serial](const std::function<void()>& action) {
    services_.Dispatch(action);
    Reshow(serial);
  };
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // Emitted for a click but not for setChecked, so ShowCheck does not come back as a click.
    // Check boxes, radio buttons and push buttons all take this branch. The widget as context
    // object ends the connection when it is deleted.
    QObject::connect(button, &QAbstractButton::clicked, button, [input, serial] {
      input([serial] {
        if (auto* b = LiveAs<TButton>(serial)) b->UserClick();
      });
    });
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && !dynamic_cast<HotKeyEdit*>(widget)) {
    // HotKeyEdit is a line edit as well and is kept out of this branch: its text is the name of a
    // key, and its value is reported through onHotKey below.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [input, serial](const QString& text) {
      input([&] {
        if (auto* e = LiveAs<TEdit>(serial)) e->UserType(FromQt(text));
      });
    });
  } else if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
    // QPlainTextEdit has no signal for typing alone. This one also fires on setPlainText, which is
    // why ShowControlText blocks signals around that call.
    QObject::connect(lines, &QPlainTextEdit::textChanged, lines, [input, serial, lines] {
      const std::string text = FromQtLines(lines->toPlainText());
      input([&] {
        if (auto* e = LiveAs<TEdit>(serial)) e->UserType(text);
      });
    });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // Emitted only when the user picks an item, even the one already current; setCurrentIndex does
    // not emit it.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [input, serial](int index) {
      input([&] {
        if (auto* c = LiveAs<TComboBox>(serial)) c->UserChoose(index);
      });
    });
    // Null for a drop-down list, which has no edit part.
    if (QLineEdit* part = combo->lineEdit()) {
      QObject::connect(part, &QLineEdit::textEdited, combo, [input, serial](const QString& text) {
        input([&] {
          if (auto* c = LiveAs<TComboBox>(serial)) c->UserType(FromQt(text));
        });
      });
    }
  } else if (auto* listBox = dynamic_cast<ListBoxWidget*>(widget)) {
    listBox->onClick = [input, serial](int index, UINT keys) {
      input([&] {
        if (auto* l = LiveAs<TListBox>(serial)) l->UserClickItem(index, keys);
      });
    };
    // The widget's row becomes the model's point of that item: the model finds the item again.
    listBox->onMouse = [input, serial](UINT msg, int index, UINT keys) {
      input([&] {
        if (auto* l = LiveAs<TListBox>(serial)) l->UserMouse(msg, l->ItemPoint(index), keys);
      });
    };
  } else if (auto* list = dynamic_cast<ListViewWidget*>(widget)) {
    // The list view's handlers go through Dispatch alone, without the Reshow that follows input to
    // the other kinds.
    list->onMouse = [this, serial](UINT msg, QPoint point, UINT keys) {
      services_.Dispatch([&] {
        if (auto* l = LiveAs<TListWindow>(serial)) l->UserMouse(msg, TPoint(point.x(), point.y()), keys);
      });
    };
    list->onKey = [this, serial](UINT vk) {
      services_.Dispatch([&] {
        if (auto* l = LiveAs<TListWindow>(serial)) l->UserKeyDown(vk);
      });
    };
  } else if (auto* hotKey = dynamic_cast<HotKeyEdit*>(widget)) {
    hotKey->onHotKey = [input, serial](WORD value) {
      input([&] {
        if (auto* h = LiveAs<THotKey>(serial)) h->UserSetHotKey(value);
      });
    };
  }
}

void Views::ShowControlGeometry(TWindow& window, View& view) {
  // A control's place is the template's, in dialog units.
  QRect place = DialogRect(view.units, window.Attr.X, window.Attr.Y, window.Attr.W, window.Attr.H);
  // A combo box's height in the template is its dropped-down list's; closed it is one line.
  if (view.kind == WindowKind::ComboBox) place.setHeight(view.widget->sizeHint().height());
  // Relative to the parent's body. With base units of 7 by 16, a template place of 14, 10, 50, 14
  // becomes 25, 20, 88, 28 pixels.
  view.widget->setGeometry(place);
}

void Views::ShowControlText(TWindow& window, View& view) {
  QWidget* widget = view.widget;
  const std::string& text = window.GetWindowText();
  switch (view.kind) {
    case WindowKind::Static: static_cast<QLabel*>(widget)->setText(WithoutMnemonics(ToQt(text))); break;
    // An icon control's text is its number in decimal: "101" gives 101, and text that is no number
    // gives 0.
    case WindowKind::Icon: static_cast<QLabel*>(widget)->setPixmap(IconPixmap(std::atoi(text.c_str()))); break;
    case WindowKind::GroupBox: static_cast<QGroupBox*>(widget)->setTitle(ToQt(text)); break;
    case WindowKind::CheckBox:
    case WindowKind::RadioButton:
    case WindowKind::Button: static_cast<QAbstractButton*>(widget)->setText(ToQt(text)); break;
    case WindowKind::Edit: {
      auto* edit = dynamic_cast<TEdit*>(&window);
      if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        SetLineText(line, ToQt(text));
        line->setReadOnly(edit && edit->IsReadOnly());
      } else if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
        QSignalBlocker block(lines);
        const QString shown = ToQtLines(text);
        // setPlainText resets the caret and the undo history, so it runs only on a real
        // difference; otherwise each keystroke shown again would throw the caret to the start.
        if (lines->toPlainText() != shown) lines->setPlainText(shown);
        lines->setReadOnly(edit && edit->IsReadOnly());
      }
      break;
    }
    case WindowKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(widget);
      QSignalBlocker block(combo);
      // Without an edit part the combo box shows its current item, which ShowSelection sets, so
      // the window text is not used.
      if (combo->isEditable()) {
        if (combo->lineEdit()) SetLineText(combo->lineEdit(), ToQt(text));
      }
      break;
    }
    case WindowKind::HotKey:
      if (auto* control = dynamic_cast<THotKey*>(&window)) {
        // The text is made from the hot key value; the window text plays no part.
        static_cast<QLineEdit*>(widget)->setText(QString::fromStdString(HotKeyText(control->GetHotKey())));
      }
      break;
    default: break;
  }
}

void Views::ShowCheck(TWindow& window, View& view) {
  auto* box = dynamic_cast<TCheckBox*>(&window);
  auto* button = qobject_cast<QAbstractButton*>(view.widget.data());
  // A plain push button has no check state and leaves here.
  if (box == nullptr || button == nullptr) return;
  QSignalBlocker block(button);
  if (auto* check = qobject_cast<QCheckBox*>(button)) {
    const UINT state = box->GetCheck();
    // The third state is enabled only while the model is grayed. Otherwise a click in Qt would
    // step through the partial state too.
    check->setTristate(state == BF_GRAYED);
    check->setCheckState(state == BF_CHECKED ? Qt::Checked : state == BF_GRAYED ? Qt::PartiallyChecked : Qt::Unchecked);
  } else {
    button->setChecked(box->GetCheck() == BF_CHECKED);
  }
}

void Views::ShowItems(TWindow& window, View& view) {
  if (auto* model = dynamic_cast<TComboBox*>(&window)) {
    auto* combo = static_cast<QComboBox*>(view.widget.data());
    QSignalBlocker block(combo);
    // This also empties the edit part, and the first item added to an empty combo box becomes
    // current by itself. Selection and text therefore have to be shown after the items.
    combo->clear();
    for (int i = 0; i < model->GetCount(); ++i) combo->addItem(ToQt(model->GetString(i)));
    ShowSelection(window, view);
    ShowControlText(window, view);
  } else if (auto* model = dynamic_cast<TListBox*>(&window)) {
    auto* list = static_cast<QListWidget*>(view.widget.data());
    QSignalBlocker block(list);
    list->clear();
    for (int i = 0; i < model->GetCount(); ++i) list->addItem(ToQt(model->GetString(i)));
    ShowSelection(window, view);
  }
}

void Views::ShowSelection(TWindow& window, View& view) {
  if (auto* model = dynamic_cast<TComboBox*>(&window)) {
    auto* combo = static_cast<QComboBox*>(view.widget.data());
    // Called from ShowItems this blocker is nested; on leaving it restores the blocked state it
    // found, so the outer one still holds.
    QSignalBlocker block(combo);
    if (combo->currentIndex() != model->GetSelIndex()) {
      // Typing leaves no item selected; clearing Qt's index also clears the edit part, which
      // then gets the typed text back with the caret where it was.
      QLineEdit* part = combo->lineEdit();
      const int caret = part ? part->cursorPosition() : 0;
      combo->setCurrentIndex(model->GetSelIndex());
      ShowControlText(window, view);
      // With "ab" typed and the caret at 2, clearing the index empties the part and puts the caret
      // at 0, and SetLineText keeps that 0. The caret saved beforehand is restored here, limited
      // to the text's length.
      if (part) part->setCursorPosition(std::min(caret, static_cast<int>(part->text().size())));
    }
    ShowControlText(window, view);
  } else if (auto* model = dynamic_cast<TListBox*>(&window)) {
    auto* list = static_cast<QListWidget*>(view.widget.data());
    QSignalBlocker block(list);
    // -1 matches no row, so a single-selection list with nothing selected has all its rows
    // deselected.
    const int single = model->IsMultipleSel() ? -1 : model->GetSelIndex();
    // Through the selection model: an item's setSelected does nothing while Qt's own selection
    // is off.
    for (int i = 0; i < list->count(); ++i) {
      const bool selected = model->IsMultipleSel() ? model->GetSel(i) : i == single;
      list->selectionModel()->select(list->model()->index(i, 0),
                                     selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    }
    const int caret = model->IsMultipleSel() ? model->GetCaretIndex() : single;
    if (caret >= 0 && caret < list->count()) {
      // NoUpdate moves the current row, which carries the keyboard focus, without touching the
      // selection made in the loop.
      list->selectionModel()->setCurrentIndex(list->model()->index(caret, 0), QItemSelectionModel::NoUpdate);
    }
  } else if (auto* list = dynamic_cast<ListViewWidget*>(view.widget.data())) {
    list->ShowStates();
  }
}

}  // namespace owl::qt
