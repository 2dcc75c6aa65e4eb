// The About box's texts from the version record.
#include "shell/about_dialog.h"

namespace shell {

// Fills the About box from a version record. SetupWindow runs the base setup first, then replaces
// each control's text only when its lookup succeeds, so a null record leaves the resource texts
// alone.
ProjectRCVersion::ProjectRCVersion(const resources::VersionRecord* record) : record_(record) {}

bool ProjectRCVersion::Get(const char* name, std::string& text) const {
  if (record_ == nullptr) return false;
  const std::string_view* value = resources::FindVersionString(*record_, name);
  if (value == nullptr) return false;
  text.assign(value->data(), value->size());
  return true;
}

void httpAboutDlg::SetupWindow() {
  TDialog::SetupWindow();
  const ProjectRCVersion version(record_);
  std::string name, number, text;
  if (version.GetProductName(name) && version.GetProductVersion(number)) {
    // The control's own text is read before it is overwritten, so running this twice would wrap
    // name and number around it again.
    SetDlgItemText(kAboutVersionText, (name + " " + GetDlgItemText(kAboutVersionText) + " " + number).c_str());
  }
  if (version.GetLegalCopyright(text)) SetDlgItemText(kAboutCopyright, text.c_str());
  if (version.GetSpecialBuild(text)) SetDlgItemText(kAboutSpecialBuild, text.c_str());
}

}  // namespace shell
