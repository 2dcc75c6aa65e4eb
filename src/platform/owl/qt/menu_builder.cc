// Building Qt menus from menu items.
#include "platform/owl/qt/menu_builder.h"

#include "platform/owl/qt/qt_text.h"

namespace owl::qt {
namespace {

// Turns menu items into Qt menus and actions; FillMenu recurses into submenus and also fills the
// menus below a bar. An action carries its command id as data, so a caller can either pass
// `chosen` and be called, or read the id from the action with CommandOf.
QAction* MakeAction(QObject* parent, const TMenuItem& item, const MenuChoice& chosen) {
  auto* action = new QAction(ToQt(item.text), parent);
  action->setData(static_cast<uint>(item.id));
  action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
  if (item.flags & MF_CHECKED) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  if (chosen) {
    // The id and `chosen` are copied into the connection, since the action outlives this call.
    const UINT command = item.id;
    QObject::connect(action, &QAction::triggered, action, [chosen, command] { chosen(command); });
  }
  return action;
}

}  // namespace

void FillMenu(QMenu& menu, const std::vector<TMenuItem>& items, const MenuChoice& chosen) {
  for (const TMenuItem& item : items) {
    // Tested before MF_POPUP, so an item with both flags is a separator.
    if (item.flags & MF_SEPARATOR) {
      menu.addSeparator();
    } else if (item.flags & MF_POPUP) {
      QMenu* sub = menu.addMenu(ToQt(item.text));
      sub->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
      FillMenu(*sub, item.popup, chosen);
    } else {
      menu.addAction(MakeAction(&menu, item, chosen));
    }
  }
}

void FillMenuBar(QMenuBar& bar, const std::vector<TMenuItem>& items, const MenuChoice& chosen) {
  for (const TMenuItem& item : items) {
    // Separators at the bar's top level are dropped; those inside its menus stay.
    if (item.flags & MF_SEPARATOR) continue;
    if (item.flags & MF_POPUP) {
      QMenu* sub = bar.addMenu(ToQt(item.text));
      sub->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
      FillMenu(*sub, item.popup, chosen);
    } else {
      bar.addAction(MakeAction(&bar, item, chosen));
    }
  }
}

// A menu closed without a choice yields a null action, hence 0.
UINT CommandOf(const QAction* action) { return action ? action->data().toUInt() : 0; }

}  // namespace owl::qt
