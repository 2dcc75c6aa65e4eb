// The Access Control page: the rule pane and its dialog, the simultaneous-download limits, the
// Apply and the registry writer.
#include "options/access/ip_acl_page.h"

#include <memory>
#include <mutex>

#include "options/access/acl_dialogs.h"
#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "shell/ip_accs.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_access {

using options::GetDlgNumber;
using options::OpenPageKey;
using options::PaneColumn;
using options::PaneKind;
using options::SetOnOff;
namespace {

const shell::LocalText kPathColumn("Path", "パス");
const shell::LocalText kAllowColumn("Allow IP", "許可 IP");
const shell::LocalText kDenyColumn("Deny IP", "拒否 IP");
// One question covers the rules, the switch and the limits; it does not say which of them changed.
const shell::LocalText kChangingOptions("Changing option(s), and restart server...",
                                        "ｵﾌﾟｼｮﾝを変更しｻｰﾊﾞを再起動します...");

// The rule's texts and the extension list are read up to what the loader reads back.
constexpr int kTextBuffer = 8192;

// Reads at most 8191 characters, as the buffer size includes the terminating null, and trims the
// buffer to the length copied.
std::string LongText(const TWindow& dialog, int id) {
  std::string buffer(kTextBuffer, '\0');
  buffer.resize(dialog.GetDlgItemText(id, buffer.data(), kTextBuffer));
  return buffer;
}

// Gives an empty text for a missing cell, so an entry without texts, as for a new rule, can be
// read like a full one. The static string keeps the returned reference valid.
const std::string& TextAt(const WorkingEntry& entry, std::size_t i) {
  static const std::string kNone;
  return i < entry.texts.size() ? entry.texts[i] : kNone;
}

}  // namespace

// The cells are path, allowed and denied addresses, in that order, and bit 0 of the flags is the
// rule's Valid. RuleOf and RuleDialog rely on the same layout.
WorkingEntry RuleEntry(const shell::IPAccs& rule) {
  return {{rule.Path, rule.AllowIP, rule.DenyIP}, rule.Valid ? 1u : 0u};
}

shell::IPAccs RuleOf(const WorkingEntry& entry) {
  shell::IPAccs rule;
  rule.Valid = (entry.flags & 1) ? 1 : 0;
  rule.Path = TextAt(entry, 0);
  rule.AllowIP = TextAt(entry, 1);
  rule.DenyIP = TextAt(entry, 2);
  return rule;
}

// --- The rule dialog

void RuleDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  const WorkingEntry& entry = Entry();
  // No texts at all means a new rule, which starts with Valid checked. A stored rule that is blank
  // still has three empty texts, so it opens as an existing one and shows its own flag.
  const bool adding = entry.texts.empty();
  SetDlgItemText(kRulePath, TextAt(entry, 0).c_str());
  // The address lists are shown as lines and turned back into lists by Accept; the two conversions
  // must stay a pair.
  SetDlgItemText(kRuleAllow, ListToLines(TextAt(entry, 1)).c_str());
  SetDlgItemText(kRuleDeny, ListToLines(TextAt(entry, 2)).c_str());
  CheckDlgButton(kRuleValid, adding || (entry.flags & 1) ? BST_CHECKED : BST_UNCHECKED);
}

bool RuleDialog::Accept(WorkingEntry& entry) {
  // Neither the path nor the patterns are checked: the access check reads whatever is stored.
  entry.texts = {LongText(*this, kRulePath), LinesToList(LongText(*this, kRuleAllow)),
                 LinesToList(LongText(*this, kRuleDeny))};
  entry.flags = IsDlgButtonChecked(kRuleValid) == BST_CHECKED ? 1 : 0;
  return true;
}

// --- The pane

IPAccsList::IPAccsList(TWindow* page, WorkingList& entries)
    : ListPane(page, kRulePane, entries, PaneKind{kRuleAdd, kRuleEdit, kRuleDelete, 2001, 2002, 1, /*keepRows=*/1}) {}

bool IPAccsList::RunInput(WorkingEntry& entry) {
  // The cast to a reference throws std::bad_cast if the parent is not an OptionPage, so the pane
  // must be a direct child of one.
  RuleDialog dialog(GetParent(), dynamic_cast<OptionPage&>(*GetParent()).English(), entry);
  return dialog.Execute() == IDOK;
}

bool IPAccsList::RunEdit(WorkingEntry& entry) { return RunInput(entry); }

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptIPAcl, OptionPage)
  EV_BN_CLICKED(kRuleAdd, CmAddIPAccs),
  EV_BN_CLICKED(kRuleEdit, CmEditIPAccs),
  EV_BN_CLICKED(kRuleDelete, CmDeleteIPAccs),
  EV_BN_CLICKED(kIPAclSwitch, EvChanged),
  EV_BN_CLICKED(kSimultaneousControl, EvChanged),
  EV_BN_CLICKED(kSimultaneousFile, EvChanged),
  EV_EN_CHANGE(kSimultaneousMax, EvChanged),
  EV_EN_CHANGE(kSimultaneousExtension, EvChanged),
  EV_EN_CHANGE(kSimultaneousMinSize, EvChanged),
  EV_LVN_ITEMCHANGED(kRulePane, EvChanged),
END_RESPONSE_TABLE;

httpOptIPAcl::httpOptIPAcl(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), rules_(new IPAccsList(this, working_)) {
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  // A null rule becomes a blank row that is not valid, which keeps row i matched with rule i.
  // Question counts such a rule as changed.
  for (const auto& rule : s.IPRules) working_.push_back(rule ? RuleEntry(*rule) : WorkingEntry{{"", "", ""}, 0});
}

void httpOptIPAcl::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  CheckDlgButton(kIPAclSwitch, s.IPACL ? BST_CHECKED : BST_UNCHECKED);
  const std::vector<PaneColumn> columns = {{kPathColumn, 150}, {kAllowColumn, 120}, {kDenyColumn, 120}};
  rules_->Prepare(columns, English());
  CheckDlgButton(kSimultaneousControl, s.SimultaneousControl ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kSimultaneousFile, s.SimultaneousFile ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kSimultaneousMax, std::to_string(s.SimultaneousMax).c_str());
  {
    std::shared_lock lock(s.ListLock);
    SetDlgItemText(kSimultaneousExtension, s.SimultaneousExtension.c_str());
  }
  SetDlgItemText(kSimultaneousMinSize, std::to_string(s.SimultaneousMinSize).c_str());
}

BYTE httpOptIPAcl::SwitchBox() const { return IsDlgButtonChecked(kIPAclSwitch) == BST_CHECKED ? 1 : 0; }

// Question and StoreSettings both read the controls through this method, so what is compared and
// what is stored are interpreted in the same way.
SimultaneousLimits httpOptIPAcl::ShownLimits() const {
  SimultaneousLimits shown;
  shown.control = IsDlgButtonChecked(kSimultaneousControl) == BST_CHECKED ? 1 : 0;
  shown.file = IsDlgButtonChecked(kSimultaneousFile) == BST_CHECKED ? 1 : 0;
  // Text that is no number reads as 0; there is no range test.
  GetDlgNumber(*this, kSimultaneousMax, shown.max);
  shown.extension = LongText(*this, kSimultaneousExtension);
  GetDlgNumber(*this, kSimultaneousMinSize, shown.minSize);
  return shown;
}

// Returns an empty string when the page matches the settings. The shared lock is held to the end
// because both the rules and the extension list are read.
std::string httpOptIPAcl::Question() {
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  bool changed = working_.size() != s.IPRules.size();
  // The loop runs only when the sizes are equal, which keeps the index valid for both lists. The
  // null test must come before the rule is dereferenced. Rules are compared by position, so a
  // changed order of differing rules counts as a change.
  for (std::size_t i = 0; !changed && i < working_.size(); ++i) {
    changed = !s.IPRules[i] || RuleOf(working_[i]).Differs(*s.IPRules[i]);
  }
  // The values are given by position: control, file, maximum, extension, minimum size.
  const SimultaneousLimits stored{s.SimultaneousControl, s.SimultaneousFile, s.SimultaneousMax,
                                  s.SimultaneousExtension, s.SimultaneousMinSize};
  changed = changed || ShownLimits() != stored;
  if (SwitchBox() == s.IPACL && !changed) return {};
  return kChangingOptions.In(!English());
}

void httpOptIPAcl::StoreSettings() {
  shell::Settings& s = settings();
  const SimultaneousLimits shown = ShownLimits();
  // Declared before the lock, so it is destroyed after the lock is released. After the swap it
  // holds the old rules, and freeing them therefore does not keep other threads waiting. The old
  // extension text goes the same way.
  std::vector<std::unique_ptr<shell::IPAccs>> rules;
  for (const WorkingEntry& entry : working_) {
    auto rule = std::make_unique<shell::IPAccs>();
    rule->CopyFrom(RuleOf(entry));
    rules.push_back(std::move(rule));
  }
  s.IPACL = SwitchBox();
  s.SimultaneousControl = shown.control;
  s.SimultaneousFile = shown.file;
  s.SimultaneousMax = shown.max;
  s.SimultaneousMinSize = shown.minSize;
  std::string extension = shown.extension;
  // Built before the lock is taken: a connection thread waits only for the swap.
  std::unique_lock lock(s.ListLock);
  s.IPRules.swap(rules);
  // The count changes under the same lock as the rules, so a reader holding the lock sees the two
  // agree.
  s.ACLCount = static_cast<DWORD>(s.IPRules.size());
  s.SimultaneousExtension.swap(extension);
}

void httpOptIPAcl::WriteRegistry() {
  const shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  // The shared lock is held for the whole write, so a caller must not hold ListLock exclusively.
  std::shared_lock lock(s.ListLock);
  shell::RegKey acl;
  // If this key cannot be opened, only the switch and the count are left out; the rules and the
  // limits are still tried.
  if (OpenPageKey(acl, access, s.ProfileName, "ACL") == ERROR_SUCCESS) {
    SetOnOff(acl, "IPACL", s.IPACL);
    acl.SetDword("Count", s.ACLCount);
  }
  // Keys of rules from the new count up stay: the loader reads only Count of them.
  const std::string profile = shell::ProfileKey(s.ProfileName);
  for (std::size_t i = 0; i < s.IPRules.size(); ++i) {
    shell::RegKey key;
    // The key is named by the rule's position, so the third rule goes to ACL\IP\2 below the
    // profile. A null rule still gets its key but no values, and the rules after it keep their
    // numbers.
    if (key.Create(profile + "\\ACL\\IP\\" + std::to_string(i), access) != ERROR_SUCCESS) continue;
    if (!s.IPRules[i]) continue;
    const shell::IPAccs& rule = *s.IPRules[i];
    SetOnOff(key, "Valid", rule.Valid);
    key.SetText("Path", rule.Path);
    key.SetText("AllowIP", rule.AllowIP);
    key.SetText("DenyIP", rule.DenyIP);
  }
  shell::RegKey limits;
  if (OpenPageKey(limits, access, s.ProfileName, "ACL\\Simultaneous") != ERROR_SUCCESS) return;
  SetOnOff(limits, "Control", s.SimultaneousControl);
  SetOnOff(limits, "File", s.SimultaneousFile);
  limits.SetDword("Max", s.SimultaneousMax);
  limits.SetText("Extension", s.SimultaneousExtension);
  limits.SetDword("MinSize", s.SimultaneousMinSize);
}

}  // namespace options_access
