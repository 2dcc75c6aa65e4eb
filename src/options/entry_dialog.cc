// The entry dialogs' variant and their OK.
#include "options/entry_dialog.h"

#include "options/option_page.h"
#include "shell/resource_variants.h"
#include "shell/sdi_dec_frame.h"

namespace options {

// Picks the resource for the interface language and keeps a reference to the caller's entry, which
// must outlive the dialog and changes only when OK succeeds.
EntryDialog::EntryDialog(TWindow* parent, int englishResource, bool english, WorkingEntry& entry)
    : TDialog(parent, shell::EntryDialogResource(englishResource, english)), entry_(entry) {}

void EntryDialog::CmOk() {
  if (!FindModuleWindows(*this).frame.CheckAdministrator()) return;
  // Accept fills a copy, so a refusal halfway leaves the caller's entry untouched.
  WorkingEntry entered = entry_;
  if (!Accept(entered)) return;
  entry_ = entered;
  TDialog::CmOk();
}

}  // namespace options
