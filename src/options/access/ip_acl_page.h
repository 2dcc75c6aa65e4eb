// httpOptIPAcl: the Access Control page. It edits the IP access rules (a URL path with the
// address patterns allowed and denied there, each rule with its box: in force or not), the
// switch that turns IP access control on, and the limits on one client's simultaneous downloads.
// Apply stops the server, stores the rules and the limits, writes them and starts the server.
//
// The working rules are entries of the rule pane: texts {Path, AllowIP, DenyIP}, flag 1 when the
// rule is in force. The last rule is never deleted. In the rule dialog the address texts hold
// one pattern per line; a rule stores them joined by ", ".
#pragma once

#include <string>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"

namespace shell {
class IPAccs;
}  // namespace shell

namespace options_access {

using options::EntryDialog;
using options::ListPane;
using options::OptionPage;
using options::WorkingEntry;
using options::WorkingList;

enum IPAclIds {
  kIPAclPage = 1160, kRuleDialog = 3601,
  kRulePane = 101, kRuleAdd = 102, kRuleEdit = 103, kRuleDelete = 104, kIPAclSwitch = 105,
  kSimultaneousControl = 106, kSimultaneousMax = 107, kSimultaneousExtension = 108, kSimultaneousFile = 109,
  kSimultaneousMinSize = 110,
  kRulePath = 101, kRuleAllow = 102, kRuleDeny = 103, kRuleValid = 104,
};

// InputIPAccs and EditIPAccs: the rule dialog, empty with its box on for a new rule.
class RuleDialog : public EntryDialog {
 public:
  RuleDialog(TWindow* parent, bool english, WorkingEntry& entry) : EntryDialog(parent, kRuleDialog, english, entry) {}
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;
};
using InputIPAccs = RuleDialog;
using EditIPAccs = RuleDialog;

class IPAccsList : public ListPane {
 public:
  IPAccsList(TWindow* page, WorkingList& entries);

 protected:
  bool RunInput(WorkingEntry& entry) override;
  bool RunEdit(WorkingEntry& entry) override;
};

// The five limits on simultaneous downloads as the page shows them.
struct SimultaneousLimits {
  BYTE control = 0;
  BYTE file = 0;
  DWORD max = 0;
  std::string extension;
  DWORD minSize = 0;

  bool operator==(const SimultaneousLimits&) const = default;
};

class httpOptIPAcl : public OptionPage {
 public:
  httpOptIPAcl(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void WriteRegistry() override;

  void CmAddIPAccs() { rules_->Add(); }
  void CmEditIPAccs() { rules_->Edit(); }
  void CmDeleteIPAccs() { rules_->Delete(); }
  void EvChanged() { SetChanged(); }

  const WorkingList& WorkingRules() const { return working_; }

  DECLARE_RESPONSE_TABLE(httpOptIPAcl);

 protected:
  std::string Question() override;
  void StoreSettings() override;

 private:
  SimultaneousLimits ShownLimits() const;
  BYTE SwitchBox() const;

  IPAccsList* rules_;
  WorkingList working_;
};

// A rule as a working entry, and back.
WorkingEntry RuleEntry(const shell::IPAccs& rule);
shell::IPAccs RuleOf(const WorkingEntry& entry);

}  // namespace options_access
