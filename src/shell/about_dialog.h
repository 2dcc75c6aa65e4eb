// The About box (dialog 22000) and the reader of the program's version record. The first static
// (22001) becomes "<ProductName> <its own text> <ProductVersion>" when the record has both, 22002
// the LegalCopyright and 22003 the SpecialBuild when present; otherwise they keep their resource
// texts.
#pragma once

#include <string>

#include "platform/owl/dialog.h"
#include "resources/version_record.h"

namespace shell {

inline constexpr int kAboutDialog = 22000;
inline constexpr int kAboutVersionText = 22001;
inline constexpr int kAboutCopyright = 22002;
inline constexpr int kAboutSpecialBuild = 22003;

// The version record's first translation and its strings at "\StringFileInfo\<lang><cp>\<name>".
class ProjectRCVersion {
 public:
  // The program's own record by default; null reads as a program without a version record.
  explicit ProjectRCVersion(const resources::VersionRecord* record = &resources::ProgramVersion());

  bool GetProductName(std::string& text) const { return Get("ProductName", text); }
  bool GetProductVersion(std::string& text) const { return Get("ProductVersion", text); }
  bool GetLegalCopyright(std::string& text) const { return Get("LegalCopyright", text); }
  bool GetSpecialBuild(std::string& text) const { return Get("SpecialBuild", text); }

 private:
  bool Get(const char* name, std::string& text) const;
  const resources::VersionRecord* record_;
};

class httpAboutDlg : public TDialog {
 public:
  explicit httpAboutDlg(TWindow* parent, const resources::VersionRecord* record = &resources::ProgramVersion())
      : TDialog(parent, kAboutDialog), record_(record) {}

 protected:
  void SetupWindow() override;

 private:
  const resources::VersionRecord* record_;
};

}  // namespace shell
