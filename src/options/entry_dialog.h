// EntryDialog: the add and edit dialogs of the list panes. Built from the x01 resource with the
// English user interface and from x02 otherwise, with the page (or its pane) as parent, and run
// modally. OK asks the administrator check first: a refusal keeps the dialog open; otherwise
// Accept reads the controls into the entry, and the dialog closes with IDOK when it agrees.
#pragma once

#include "options/list_pane.h"
#include "platform/owl/dialog.h"

namespace shell {
class SDIDecFrame;
}  // namespace shell

namespace options {

class EntryDialog : public TDialog {
 public:
  // `englishResource` is the x01 resource (3501 for 3501/3502); `entry` holds the values shown and,
  // after OK, those entered.
  EntryDialog(TWindow* parent, int englishResource, bool english, WorkingEntry& entry);

  void CmOk() override;

 protected:
  // Reads the controls into the entry; false keeps the dialog open.
  virtual bool Accept(WorkingEntry& entry) = 0;
  WorkingEntry& Entry() const { return entry_; }

 private:
  WorkingEntry& entry_;
};

}  // namespace options
