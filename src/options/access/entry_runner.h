// The panes of the proxy sheet's pages open their entry dialogs in the page's language.
#pragma once

#include "options/list_pane.h"
#include "options/option_page.h"

namespace options_access {

// Runs Dialog(page, english, entry, extra...) modally; true on OK, with `entry` filled.
template <class Dialog, class... Extra>
bool RunEntryDialog(TWindow* page, options::WorkingEntry& entry, Extra... extra) {
  const bool english = dynamic_cast<options::OptionPage&>(*page).English();
  Dialog dialog(page, english, entry, extra...);
  return dialog.Execute() == IDOK;
}

}  // namespace options_access
