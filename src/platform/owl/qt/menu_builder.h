// Menu items (menu.h) as Qt menus. Both mark a mnemonic with '&' and take the text after "\t" as
// the name of a key, shown at the right; grayed and disabled items cannot be chosen, checked
// items show their mark, separators and submenus are kept. Each action holds its command id;
// with `chosen`, triggering an action (by a person or a program) reports its id there.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <vector>

#include "platform/owl/menu.h"

namespace owl::qt {

using MenuChoice = std::function<void(UINT command)>;
void FillMenu(QMenu& menu, const std::vector<TMenuItem>& items, const MenuChoice& chosen = {});
void FillMenuBar(QMenuBar& bar, const std::vector<TMenuItem>& items, const MenuChoice& chosen);
// The command id of an action made here, 0 for none.
UINT CommandOf(const QAction* action);

}  // namespace owl::qt
