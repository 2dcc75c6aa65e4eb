// The proxy access control page: setup, comparison, store and registry writer.
#include "options/access/proxy_acl_page.h"

#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "shell/local_text.h"
#include "shell/settings.h"

namespace options_access {

using options::GetDlgString;
using options::OpenPageKey;
namespace {

// Shows the proxy's single access rule, compares it with the settings, stores it and writes it to
// the registry. SetupWindow fills the controls, and Question and StoreSettings each read them
// afresh through ReadControls. WriteRegistry takes its values from the settings and not from the
// controls, so it must run after StoreSettings.
const shell::LocalText kAccessChanged("Access control will be changed", "ｱｸｾｽ制御ｵﾌﾟｼｮﾝを変更します");

}  // namespace

DEFINE_RESPONSE_TABLE1(httpOptPAcl, options::OptionPage)
  EV_BN_CLICKED(kAclBox, EvChanged),
  EV_EN_CHANGE(kAclAllowEdit, EvChanged),
  EV_EN_CHANGE(kAclDenyEdit, EvChanged),
END_RESPONSE_TABLE;

void httpOptPAcl::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  CheckDlgButton(kAclBox, s.ProxyACL ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kAclPathEdit, s.ProxyACLPath.c_str());
  SetDlgItemText(kAclAllowEdit, s.ProxyACLAllow.c_str());
  SetDlgItemText(kAclDenyEdit, s.ProxyACLDeny.c_str());
}

httpOptPAcl::Shown httpOptPAcl::ReadControls() const {
  // Each text at most 1023 characters, as the settings hold them.
  Shown shown;
  shown.on = IsDlgButtonChecked(kAclBox) == BST_CHECKED ? 1 : 0;
  GetDlgString(*this, kAclPathEdit, shown.path);
  GetDlgString(*this, kAclAllowEdit, shown.allow);
  GetDlgString(*this, kAclDenyEdit, shown.deny);
  return shown;
}

std::string httpOptPAcl::Question() {
  const shell::Settings& s = settings();
  const Shown shown = ReadControls();
  // One differing field is enough for the question. The texts compare exactly, so even an added
  // blank counts as a change.
  if (shown.on == s.ProxyACL && shown.path == s.ProxyACLPath && shown.allow == s.ProxyACLAllow &&
      shown.deny == s.ProxyACLDeny) {
    return {};
  }
  return kAccessChanged.In(!English());
}

void httpOptPAcl::StoreSettings() {
  shell::Settings& s = settings();
  const Shown shown = ReadControls();
  s.ProxyACLPath = shown.path;
  s.ProxyACLAllow = shown.allow;
  s.ProxyACLDeny = shown.deny;
  s.ProxyACL = shown.on;
}

void httpOptPAcl::WriteRegistry() {
  const shell::Settings& s = settings();
  const struct {
    const char* path;
    // The single rule is spread over two numbered subkeys: the path and the allowed patterns under
    // 1, the denied patterns under 2.
    std::string text;
  } values[] = {{"ProxyACL", s.ProxyACL ? "On" : "Off"},
                {"ProxyACL\\1\\Path", s.ProxyACLPath},
                {"ProxyACL\\1\\IP", s.ProxyACLAllow},
                {"ProxyACL\\2\\IP", s.ProxyACLDeny}};
  for (const auto& value : values) {
    shell::RegKey key;
    // A key that cannot be opened is skipped, and the remaining values are still written.
    if (OpenPageKey(key, s.KeyAccess, s.ProfileName, value.path) == ERROR_SUCCESS) key.SetText("", value.text);
  }
}

}  // namespace options_access
