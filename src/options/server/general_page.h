// httpOptions: the General page. It edits the server's main switches (the server itself,
// virtual hosts, the HTTP version, the document root, the port, the default index, the user homes,
// the REMOTE_HOST lookup, SSI, CGI and its process switches, the ISAPI and keep-alive time-outs)
// and the program associations, with the Perl settings an association sets. With virtual hosts on
// the document root, port, index and user-home fields are those of one host of the Virtual Host
// page's working list, chosen in the host combo and stored into it as they are typed; the page's
// own Apply leaves them to that page.
//
// Apply asks about the first change that matters (server on or off, the virtual-host mode, the
// document root, the port, the version, any other option), stops the server, stores, writes the
// registry and starts the server again; after a switch of the virtual-host mode it ends the
// message loop instead, so that a fresh application object reads the new mode.
#pragma once

#include <string>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"
#include "options/server/vhost_page.h"

class TComboBox;
namespace shell {
struct Settings;
class VHost;
}  // namespace shell

namespace options_server {

enum GeneralIds {
  kGeneralPage = 1000, kExeEntry = 3501,
  kServerBox = 128, kVirtualHostBox = 130, kGeneralHostCombo = 131, kVersionCombo = 114,
  kRootEdit = 10, kPortEdit = 11, kIndexEdit = 127, kSubHomeBox = 109, kUserEdit = 111, kPublicEdit = 110,
  kRemoteAlways = 201, kRemoteCgiSsi = 202, kRemoteNever = 203,
  kSsiBox = 16, kSsiRootIndexBox = 104, kSsiShtmlBox = 105, kSsiHtmlBox = 106,
  kCgiBox = 126, kNphCloseBox = 124, kProgPane = 103, kProgAdd = 116, kProgEdit = 117, kProgDelete = 121,
  kSingleCgiBox = 102, kHelperBox = 129, kWaitCgiBox = 107, kWaitSsiBox = 112,
  kIsapiTimeoutEdit = 125, kKeepAliveEdit = 108, kHelpButton = 9,
  // The entry dialog.
  kExeExtensions = 101, kExeProgram = 102, kExeExecute = 103, kExeGeneralPath = 105, kExeShebang = 106,
  kExePathTranslated = 107, kExeCheckExe = 108,
};

// The bits of a program association's attribute word.
enum ProgAttr : DWORD {
  kProgEnabled = 1, kProgGeneralPath = 2, kProgPathTranslated = 4, kProgShebang = 8, kProgCheckExe = 0x10,
};

// Sets Perl, or PerlIS and PerlLibPath, from an association of ".pl" or ".cgi" with `program`
// (under the settings' ListLock: CGI requests read them while the server runs).
void SetPerlFromProgram(shell::Settings& settings, const std::string& extensions, const std::string& program);

// InputExe and EditExe.
class ExeDialog : public EntryDialog {
 public:
  ExeDialog(OptionPage& page, WorkingEntry& entry, bool editing);
  void SetupWindow() override;
  void EvExtensionsChange();
  void EvProgramChange();

  DECLARE_RESPONSE_TABLE(ExeDialog);

 protected:
  bool Accept(WorkingEntry& entry) override;

 private:
  bool PerlExtensions() const;
  OptionPage& page_;
  TComboBox* program_;
  bool editing_;
  bool shown_ = false;
};

class ExecProgList : public ListPane {
 public:
  ExecProgList(OptionPage& page, WorkingList& entries);

 protected:
  bool RunInput(WorkingEntry& entry) override;
  bool RunEdit(WorkingEntry& entry) override;
  std::vector<std::string> Cells(const WorkingEntry& entry) const override;

 private:
  bool Run(WorkingEntry& entry, bool editing);
  OptionPage& page_;
};

class httpOptions : public OptionPage, public HostListViewer {
 public:
  httpOptions(TPropertySheet* sheet, int resource);
  ~httpOptions() override;

  void SetupWindow() override;
  int Apply(TNotify& notify) override;
  void ApplyChanges() override;
  void WriteRegistry() override;
  void HostListChanged() override;

  // Does nothing once the virtual-host mode was switched.
  void SetChanged();
  void CmVirtualHostBox() { CmApplyAndClose(); }
  void CmHostSelected();
  void CmHostFieldChanged();
  void ShowHostSettings(shell::VHost& host);
  void StoreHostSettings(shell::VHost& host);
  void CmAddExecProg() { progs_->Add(); }
  void CmEditExecProg() { progs_->Edit(); }
  void CmDeleteExecProg() { progs_->Delete(); }

  // The page's virtual-host state: the settings' until Apply reads box 130.
  BYTE VirtualHostState() const { return virtualHost_; }
  shell::VHost* CurrentHost() const { return current_; }
  const WorkingList& WorkingProgs() const { return workingProgs_; }

  DECLARE_RESPONSE_TABLE(httpOptions);

 private:
  bool ProgsDiffer() const;
  void FillHostCombo();
  void StoreCommon(BYTE server, DWORD version);
  BYTE Box(int id) const;

  TComboBox* hosts_;
  TComboBox* version_;
  ExecProgList* progs_;
  WorkingList workingProgs_;
  BYTE virtualHost_ = 0;
  shell::VHost* current_ = nullptr;
  bool filled_ = false;
};

// The General page of the sheet this page belongs to, when there is one.
httpOptions* GeneralPageOf(const OptionPage& page);

}  // namespace options_server
