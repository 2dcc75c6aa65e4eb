// The General page: setup, the hosts of virtual-host mode, the program associations with their
// dialog and the Perl settings they set, the Apply ladder and the registry writer.
#include "options/server/general_page.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "options/dialog_readers.h"
#include "options/format_text.h"
#include "options/registry_writers.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/win32/os_info.h"
#include "server/http_window.h"
#include "shell/bounded_text.h"
#include "shell/http_app.h"
#include "shell/registry_key.h"
#include "shell/sdi_dec_frame.h"
#include "shell/value_reader.h"
#include "shell/settings.h"
#include "shell/vhost.h"
#include "text/ascii.h"

namespace options_server {

using options::DeleteValuesOfKind;
using options::GetDlgNumber;
using options::OpenPageKey;
using options::PaneColumn;
using options::SetDecimal;
using options::SetOnOff;

namespace {

// Edits the server's general options, the fields of one host and the list of program associations.
// The page works on copies: associations live in workingProgs_ until Apply, and in virtual-host
// mode the host fields go straight into the host object that current_ points to. ApplyChanges
// compares the controls with the settings, asks, stops the server, stores, writes the registry and
// then starts the server or ends the message loop when virtual-host mode was switched. filled_ and
// VirtualHostSwitched keep notifications raised by the code itself from counting as edits. Strings
// and lists in the settings are shared with other threads and change under ListLock.
const shell::LocalText kExtension("Extension", "拡張子");
const shell::LocalText kProgram("Program", "実行ﾌﾟﾛｸﾞﾗﾑ");
const shell::LocalText kGen("Gen", "般");
const shell::LocalText kShebang("#!", "#!");
const shell::LocalText kPath("Path", "PT");
const shell::LocalText kExe("Exe", "EX");

const shell::LocalText kStartServer("Start HTTP Server", "HTTP サーバを開始します");
const shell::LocalText kStopServer("Stop HTTP Server", "HTTP サーバを停止します");
const shell::LocalText kBeginVirtualHosts("HTTP Server begin to work as VirtualHost(s)",
                                          "HTTP サーバは仮想ホストとして動作します");
const shell::LocalText kQuitVirtualHosts("Quit VirtualHost(s)", "仮想ホストをやめます");
const shell::LocalText kGeneralChanged("General options will be changed, and restart server...",
                                       "一般のオプションを変更し、サーバを再起動します...");
// The Japanese text names its arguments by position, so callers pass root first and port second
// for both languages. Changing the argument order means changing both texts.
const shell::LocalText kRootChanged("DocumentRoot will be changed to %s for PORT %d, and restart server...",
                                    "ポート %2$d のドキュメントルートを %1$s に変更し、サーバを再起動します...");
const shell::LocalText kPortChanged("Server Port will be changed to %d, and restart server...",
                                    "サーバのポートを %d に変更し、サーバを再起動します...");
const shell::LocalText kVersionChanged("HTTP Version will be changed to %d.%d, and restart server...",
                                       "HTTP バージョンを %d.%d に変更し、サーバを再起動します...");
const shell::LocalText kOptionsChanged("Changing option(s), and restart server...",
                                       "オプションを変更し、サーバを再起動します...");
const shell::LocalText kRootNotFound("Directory %s NOT Found", "ディレクトリ %s が見つかりません");
const shell::LocalText kCannotChange("Can't Change Directory to %s", "ディレクトリを %s に変更できません");

// The writer's two failure lines (the error log's own texts).
constexpr char kOpenKeyError[] = "Error %ld in Opening Key '%s' when saving options.\r\n";
constexpr char kSetValueError[] = "Error %ld in setting a value when saving options.\r\n";

// A substring test that minds letter case: ".plx" passes too, and a caller that wants ".PL" to
// pass lowers the text first. It only steers what the dialog offers; SetPerlFromProgram uses the
// stricter FirstIsWhole.
bool ContainsPerlExtension(const std::string& extensions) {
  return extensions.find(".pl") != std::string::npos || extensions.find(".cgi") != std::string::npos;
}

// The first occurrence of `token` stands as a whole entry of the list: the end, a blank or a
// comma follows it.
bool FirstIsWhole(const std::string& list, const std::string& token) {
  // In ".cgi,.pl" the token ".pl" is found at 5 and ends at 8, the size of the list, so it is
  // whole. In ".plx" it ends at 3, where an 'x' follows, so it is not.
  const std::size_t at = list.find(token);
  if (at == std::string::npos) return false;
  const std::size_t end = at + token.size();
  return end == list.size() || list[end] == ' ' || list[end] == ',';
}

// The Perl programs a ".pl" or ".cgi" association may choose among.
std::vector<std::string> PerlPrograms(const shell::Settings& s) {
  // The strings are copied while the shared lock is held, so callers can walk the result after it
  // is released. Entries may be empty when a program is not configured; callers skip those.
  std::shared_lock lock(s.ListLock);
  return {s.Perl, s.ActivePerlIS, s.ActiveWarePerlIS};
}

std::string Cut(std::string text, std::size_t size) {
  if (text.size() > size) text.resize(size);
  return text;
}

}  // namespace

// Derives the Perl settings from one association. A program without ".dll" in its name becomes the
// interpreter and leaves PerlIS and PerlLibPath alone; a DLL becomes PerlIS and also decides the
// library folder. An extension list without a whole ".pl" or ".cgi" entry changes nothing.
void SetPerlFromProgram(shell::Settings& s, const std::string& extensions, const std::string& program) {
  const std::string lower = ascii::Lowered(extensions);
  if (!FirstIsWhole(lower, ".pl") && !FirstIsWhole(lower, ".cgi")) return;
  // Exclusive, because PerlPrograms and WriteRegistry read these strings under the shared lock.
  std::unique_lock lock(s.ListLock);
  if (ascii::Lowered(program).find(".dll") == std::string::npos) {
    s.Perl = program;
    return;
  }
  s.PerlIS = program;
  // The two configured DLLs bring their own library folder; the path rule below serves any other
  // DLL.
  if (!s.ActivePerlIS.empty() && ascii::EqualsIgnoringCase(program, s.ActivePerlIS)) {
    s.PerlLibPath = s.ActivePerlLib;
  } else if (!s.ActiveWarePerlIS.empty() && ascii::EqualsIgnoringCase(program, s.ActiveWarePerlIS)) {
    s.PerlLibPath = s.ActiveWarePerlLib;
  } else {
    // The folder above the program's folder, then "lib": /opt/perl/bin/PerlIS.dll -> /opt/perl/lib.
    const std::size_t last = program.rfind('/');
    // For /opt/perl/bin/PerlIS.dll, last is 13 and above is 9, so the first nine characters,
    // /opt/perl, are kept. With fewer than two slashes there is no folder above and the path
    // becomes empty. The test for last == 0 matters because last - 1 would wrap round and make
    // rfind search from the end.
    const std::size_t above = last == std::string::npos || last == 0 ? std::string::npos : program.rfind('/', last - 1);
    s.PerlLibPath = above == std::string::npos ? std::string() : program.substr(0, above) + "/lib";
  }
}

// --- The entry dialog

DEFINE_RESPONSE_TABLE1(ExeDialog, EntryDialog)
  EV_EN_CHANGE(kExeExtensions, EvExtensionsChange),
  EV_CBN_EDITCHANGE(kExeProgram, EvProgramChange),
  EV_CBN_SELCHANGE(kExeProgram, EvProgramChange),
END_RESPONSE_TABLE;

ExeDialog::ExeDialog(OptionPage& page, WorkingEntry& entry, bool editing)
    : EntryDialog(&page, kExeEntry, page.English(), entry),
      page_(page),
      program_(new TComboBox(this, kExeProgram)),
      editing_(editing) {}

bool ExeDialog::PerlExtensions() const { return ContainsPerlExtension(GetDlgItemText(kExeExtensions)); }

// Fills the dialog in one of two ways: blank with Execute ticked for a new association, or from
// the entry when editing. When editing, the list offers the entry's own program first and then the
// configured Perl programs, if the extensions call for them.
void ExeDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  program_->SetTextLimit(1024);
  const WorkingEntry& entry = Entry();
  if (!editing_) {
    CheckDlgButton(kExeExecute, BST_CHECKED);
    SetDlgItemText(kExeExtensions, "");
    program_->AddString("");
    program_->SetText("");
  } else {
    const std::string& program = entry.texts[1];
    SetDlgItemText(kExeExtensions, entry.texts[0].c_str());
    program_->AddString(program.c_str());
    if (ContainsPerlExtension(entry.texts[0])) {
      for (const std::string& perl : PerlPrograms(page_.settings())) {
        // Skips programs that are not configured and the one already added above, so the entry's
        // program is not listed twice.
        if (!perl.empty() && !ascii::EqualsIgnoringCase(perl, program)) program_->AddString(perl.c_str());
      }
    }
    program_->SetText(program.c_str());
    const struct {
      int id;
      DWORD bit;
    } boxes[] = {{kExeExecute, kProgEnabled},
                 {kExeGeneralPath, kProgGeneralPath},
                 {kExePathTranslated, kProgPathTranslated},
                 {kExeShebang, kProgShebang},
                 {kExeCheckExe, kProgCheckExe}};
    for (const auto& box : boxes) CheckDlgButton(box.id, entry.flags & box.bit ? BST_CHECKED : BST_UNCHECKED);
  }
  // Set last, so that the change notifications raised by the filling above do not make
  // EvExtensionsChange rebuild the list.
  shown_ = true;
}

// Rebuilds the program list once the extensions mention Perl. It runs on each change of the text,
// so it starts from a cleared list and does not pile up duplicates.
void ExeDialog::EvExtensionsChange() {
  if (!shown_ || !PerlExtensions()) return;
  // Taken before the list is cleared, because adding puts this text back both as an entry and as
  // the shown text.
  const std::string program = program_->GetText();
  program_->ClearList();
  if (!editing_) program_->AddString(program.c_str());
  for (const std::string& perl : PerlPrograms(page_.settings())) {
    // When adding, the typed program is already in the list, so an equal Perl path is left out.
    // When editing, the list was not given that entry, so the configured programs are added
    // without this comparison.
    if (perl.empty() || (!editing_ && ascii::EqualsIgnoringCase(perl, program))) continue;
    program_->AddString(perl.c_str());
  }
  // Adding keeps what was typed; editing starts the program anew.
  program_->SetText(editing_ ? "" : program.c_str());
}

// Ties the path-translated box to the chosen program: ticked for ActiveWarePerlIS, cleared for
// anything else. This happens again on each program change and overrides a tick set by hand.
// Without that DLL configured, or without a Perl extension, the box is left alone.
void ExeDialog::EvProgramChange() {
  const shell::Settings& s = page_.settings();
  if (s.ActiveWarePerlIS.empty() || !ContainsPerlExtension(ascii::Lowered(GetDlgItemText(kExeExtensions)))) return;
  std::string program = program_->GetText();
  const int chosen = program_->GetSelIndex();
  // The edit text decides; the selected list entry stands in only when the text is empty.
  if (chosen >= 0 && program.empty()) program = program_->GetString(chosen);
  CheckDlgButton(kExePathTranslated,
                 ascii::EqualsIgnoringCase(program, s.ActiveWarePerlIS) ? BST_CHECKED : BST_UNCHECKED);
}

// Builds the entry anew from the controls. The extensions must be texts[0] and the program
// texts[1], as Cells, ProgsDiffer and StoreCommon index them that way. flags starts at 0, so a bit
// without a box here does not survive an edit.
bool ExeDialog::Accept(WorkingEntry& entry) {
  entry.texts = {GetDlgItemText(kExeExtensions), program_->GetText()};
  DWORD flags = 0;
  if (IsDlgButtonChecked(kExeExecute) == BST_CHECKED) flags |= kProgEnabled;
  if (IsDlgButtonChecked(kExeGeneralPath) == BST_CHECKED) flags |= kProgGeneralPath;
  if (IsDlgButtonChecked(kExePathTranslated) == BST_CHECKED) flags |= kProgPathTranslated;
  if (IsDlgButtonChecked(kExeShebang) == BST_CHECKED) flags |= kProgShebang;
  if (IsDlgButtonChecked(kExeCheckExe) == BST_CHECKED) flags |= kProgCheckExe;
  entry.flags = flags;
  return true;
}

// --- The pane

ExecProgList::ExecProgList(OptionPage& page, WorkingList& entries)
    : ListPane(&page, kProgPane, entries, PaneKind{kProgAdd, kProgEdit, kProgDelete, 2001, 2002, kProgEnabled}),
      page_(page) {}

// Serves both adding and editing. A cancelled dialog returns false before the Perl settings are
// touched; after IDOK the entry already holds the accepted texts, which SetPerlFromProgram needs.
bool ExecProgList::Run(WorkingEntry& entry, bool editing) {
  ExeDialog dialog(page_, entry, editing);
  if (dialog.Execute() != IDOK) return false;
  // The Perl settings change at once, before any Apply.
  SetPerlFromProgram(page_.settings(), entry.texts[0], entry.texts[1]);
  return true;
}

bool ExecProgList::RunInput(WorkingEntry& entry) { return Run(entry, false); }

bool ExecProgList::RunEdit(WorkingEntry& entry) { return Run(entry, true); }

// One text per column, in the order SetupWindow gives to Prepare: two texts, then four marks. An
// entry with only the general-path and check-exe bits gives "v", " ", " ", "v". The enabled bit
// has no column; it is handed to the pane through PaneKind. Missing texts show as empty cells.
std::vector<std::string> ExecProgList::Cells(const WorkingEntry& entry) const {
  std::vector<std::string> cells = {entry.texts.empty() ? std::string() : entry.texts[0],
                                    entry.texts.size() > 1 ? entry.texts[1] : std::string()};
  // SetExecProgFlagCells: "Gen", "#!", "Path", "Exe".
  for (DWORD bit : {kProgGeneralPath, kProgShebang, kProgPathTranslated, kProgCheckExe}) {
    cells.push_back(entry.flags & bit ? "v" : " ");
  }
  return cells;
}

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptions, OptionPage)
  EV_BN_CLICKED(kServerBox, SetChanged),
  EV_BN_CLICKED(kNphCloseBox, SetChanged),
  EV_BN_CLICKED(kCgiBox, SetChanged),
  EV_BN_CLICKED(kSsiBox, SetChanged),
  EV_BN_CLICKED(kSsiRootIndexBox, SetChanged),
  EV_BN_CLICKED(kSsiShtmlBox, SetChanged),
  EV_BN_CLICKED(kSsiHtmlBox, SetChanged),
  EV_BN_CLICKED(kRemoteAlways, SetChanged),
  EV_BN_CLICKED(kRemoteCgiSsi, SetChanged),
  EV_BN_CLICKED(kRemoteNever, SetChanged),
  EV_BN_CLICKED(kSingleCgiBox, SetChanged),
  EV_BN_CLICKED(kHelperBox, SetChanged),
  EV_BN_CLICKED(kWaitCgiBox, SetChanged),
  EV_BN_CLICKED(kWaitSsiBox, SetChanged),
  EV_EN_CHANGE(kIsapiTimeoutEdit, SetChanged),
  EV_EN_CHANGE(kKeepAliveEdit, SetChanged),
  EV_CBN_SELCHANGE(kVersionCombo, SetChanged),
  EV_LVN_ITEMCHANGED(kProgPane, SetChanged),
  EV_BN_CLICKED(kVirtualHostBox, CmVirtualHostBox),
  EV_CBN_SELENDOK(kGeneralHostCombo, CmHostSelected),
  EV_EN_CHANGE(kRootEdit, CmHostFieldChanged),
  EV_EN_CHANGE(kPortEdit, CmHostFieldChanged),
  EV_EN_CHANGE(kIndexEdit, CmHostFieldChanged),
  EV_EN_CHANGE(kUserEdit, CmHostFieldChanged),
  EV_EN_CHANGE(kPublicEdit, CmHostFieldChanged),
  EV_BN_CLICKED(kSubHomeBox, CmHostFieldChanged),
  EV_BN_CLICKED(kProgAdd, CmAddExecProg),
  EV_BN_CLICKED(kProgEdit, CmEditExecProg),
  EV_BN_CLICKED(kProgDelete, CmDeleteExecProg),
END_RESPONSE_TABLE;

// Gives null when no General page is registered, so callers must test the result.
httpOptions* GeneralPageOf(const OptionPage& page) { return dynamic_cast<httpOptions*>(page.App().GeneralPage); }

httpOptions::httpOptions(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource),
      hosts_(new TComboBox(this, kGeneralHostCombo)),
      version_(new TComboBox(this, kVersionCombo)),
      progs_(new ExecProgList(*this, workingProgs_)) {
  // Registers the page with the application so that GeneralPageOf can find it; the destructor
  // takes the registration back.
  App().GeneralPage = this;
  shell::Settings& s = settings();
  // Cleared for a new page, since a leftover 1 would silence SetChanged and make ApplyChanges quit
  // instead of restarting the server.
  s.VirtualHostSwitched = 0;
  virtualHost_ = s.UseVirtualHost;
  std::shared_lock lock(s.ListLock);
  // The three lists run in parallel, so only indexes present in each are used: sizes of 3, 3 and 2
  // give two entries.
  const std::size_t count = std::min({s.ProgsNames.size(), s.ProgsPrograms.size(), s.ProgsAttrs.size()});
  for (std::size_t i = 0; i < count; ++i) workingProgs_.push_back({{s.ProgsNames[i], s.ProgsPrograms[i]}, s.ProgsAttrs[i]});
}

httpOptions::~httpOptions() {
  // Cleared only while it still points here, so that destroying an old page does not drop the
  // registration of a newer one.
  if (App().GeneralPage == this) App().GeneralPage = nullptr;
}

// Exactly 0 or 1, so the result can be compared with the stored bytes and assigned to them.
BYTE httpOptions::Box(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; }

// Drops notifications raised while the page fills its own controls, and those that come after a
// switch of virtual-host mode has been accepted.
void httpOptions::SetChanged() {
  if (!settings().VirtualHostSwitched && filled_) OptionPage::SetChanged();
}

// Shows the settings. In virtual-host mode the host fields come from the current host through
// HostListChanged; otherwise they come from the settings directly. The rest of the page is the
// same in both modes.
void httpOptions::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  const bool virtualHosts = s.UseVirtualHost != 0;
  auto check = [this](int id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
  check(kServerBox, s.HTTPServer);
  check(kVirtualHostBox, virtualHosts);
  hosts_->SetTextLimit(80);
  version_->SetTextLimit(20);
  version_->AddString("1.1");
  version_->AddString("1.0");
  const int shown = version_->FindStringExact(s.HttpVersionShort.c_str());
  if (shown >= 0) version_->SetSelIndex(shown);
  // Set even when the list has no such entry, so a configured version other than 1.1 or 1.0 is
  // still shown and not changed by the next Apply.
  version_->SetText(s.HttpVersionShort.c_str());
  hosts_->EnableWindow(virtualHosts);
  current_ = nullptr;

  if (virtualHosts) {
    // The Virtual Host page's window and the Aliases page's are made now, so that the working
    // host list is shown wherever it is edited.
    if (TPropertySheet* sheet = GetSheet()) {
      for (TPropertyPage* page : {App().VHostPage, App().AliasPage}) {
        if (page != nullptr && sheet->GetPageIndex(*page) >= 0) sheet->SelectPage(*page);
      }
      // Comes last to bring this page back to the front after the others were selected.
      sheet->SelectPage(*this);
    }
    HostListChanged();
  } else {
    SetDlgItemText(kRootEdit, s.DocumentRootEdit.c_str());
    SetDlgItemText(kIndexEdit, s.IndexDefault.c_str());
    SetDlgItemInt(kPortEdit, static_cast<UINT>(s.ServerPort), true);
    SetDlgItemText(kUserEdit, s.UserName.c_str());
    SetDlgItemText(kPublicEdit, s.PublicName.c_str());
    check(kSubHomeBox, s.SubHome);
  }

  // The six columns must stay in step with the six texts Cells returns.
  progs_->Prepare({{kExtension, 80}, {kProgram, 180}, {kGen, 30}, {kShebang, 30}, {kPath, 30}, {kExe, 30}},
                  English());

  check(kNphCloseBox, s.NPHConnectionClose);
  check(kSsiBox, s.SSI);
  // Three buttons stand for two bytes: RemoteHost set is "always", otherwise NoRemoteHost set is
  // "never", and neither set is the middle choice. StoreCommon reads the two outer buttons back,
  // so the middle one stores 0 in both.
  CheckRadioButton(kRemoteAlways, kRemoteNever,
                   s.RemoteHost ? kRemoteAlways : (s.NoRemoteHost ? kRemoteNever : kRemoteCgiSsi));
  check(kSsiRootIndexBox, s.SSIRootIndex);
  check(kSsiShtmlBox, s.SSIShtml);
  check(kSsiHtmlBox, s.SSIHtml);
  check(kCgiBox, s.CgiOn);
  check(kSingleCgiBox, s.SingleCGI);
  check(kHelperBox, App().UseHelper);
  check(kWaitCgiBox, s.WaitCGIFin);
  check(kWaitSsiBox, s.WaitSSIFin);
  SetDlgItemInt(kIsapiTimeoutEdit, static_cast<UINT>(s.ISAPITimeout), true);
  SetDlgItemInt(kKeepAliveEdit, static_cast<UINT>(s.KeepAliveTimeout), true);
  filled_ = true;
}

// --- Hosts

void httpOptions::FillHostCombo() {
  // Lists the hosts last first, so a combo position and a host index are mirrored: position =
  // count - 1 - index. With three hosts, host 2 stands at position 0 and host 0 at position 2.
  // CmHostSelected turns it back the same way.
  hosts_->ClearList();
  httpOptVHost* vhosts = VHostPageOf(*this);
  const int count = vhosts ? vhosts->HostCount() : 0;
  for (int i = count - 1; i >= 0; --i) hosts_->AddString(vhosts->Host(i)->Name.c_str());
  if (count == 0) {
    current_ = nullptr;
    return;
  }
  // The host list is edited elsewhere, so current_ may no longer be in it. IndexOf settles that
  // before the pointer is used; a host that is gone is replaced by the last one, which stands at
  // the top.
  const int at = vhosts->IndexOf(current_);
  if (at < 0) current_ = vhosts->Host(count - 1);
  hosts_->SetSelIndex(count - 1 - vhosts->IndexOf(current_));
}

// Refreshes the combo and the fields after the working host list changed. It goes by the mode in
// force, not by the check box, so ticking the box alone does not fill the list.
void httpOptions::HostListChanged() {
  if (!settings().UseVirtualHost) return;
  FillHostCombo();
  if (current_ != nullptr) ShowHostSettings(*current_);
}

void httpOptions::CmHostSelected() {
  httpOptVHost* vhosts = VHostPageOf(*this);
  if (vhosts == nullptr) return;
  // The fields still belong to the previous host, so they are saved before current_ moves on. The
  // IndexOf test keeps a host that has left the list from being written to.
  if (current_ != nullptr && vhosts->IndexOf(current_) >= 0) StoreHostSettings(*current_);
  const int chosen = hosts_->GetSelIndex();
  // Mirrors the position back to an index: with three hosts, position 0 is host 2. Without a
  // selection host stays null and the page keeps its present host.
  shell::VHost* host = chosen < 0 ? nullptr : vhosts->Host(vhosts->HostCount() - 1 - chosen);
  if (host == nullptr) return;
  current_ = host;
  ShowHostSettings(*host);
}

void httpOptions::CmHostFieldChanged() {
  SetChanged();
  // Each edit goes into the current host at once. filled_ must be tested: while ShowHostSettings
  // fills the fields, the first one set would otherwise store the previous host's remaining fields
  // into the new host.
  if (settings().UseVirtualHost && filled_ && current_ != nullptr) StoreHostSettings(*current_);
}

void httpOptions::ShowHostSettings(shell::VHost& host) {
  // Held false while the fields change one after another, so their notifications neither mark the
  // page as changed nor reach StoreHostSettings.
  filled_ = false;
  SetDlgItemText(kRootEdit, host.DocRoot.c_str());
  SetDlgItemText(kIndexEdit, host.Index.c_str());
  SetDlgItemText(kPortEdit, host.PortText.c_str());
  SetDlgItemText(kUserEdit, host.UserName.c_str());
  SetDlgItemText(kPublicEdit, host.PublicName.c_str());
  CheckDlgButton(kSubHomeBox, host.SubHome ? BST_CHECKED : BST_UNCHECKED);
  filled_ = true;
}

// Copies the fields into the host, touching a text only when it differs. The index goes through
// SetIndex and not a plain assignment, and the port keeps its typed text beside its number: "8080"
// sets PortText and makes Port 8080.
void httpOptions::StoreHostSettings(shell::VHost& host) {
  auto text = [this](int id) { return Cut(GetDlgItemText(id), 8191); };
  if (const std::string root = text(kRootEdit); root != host.DocRoot) host.DocRoot = root;
  if (const std::string index = text(kIndexEdit); index != host.Index) host.SetIndex(index);
  if (const std::string port = text(kPortEdit); port != host.PortText) {
    host.PortText = port;
    host.Port = static_cast<DWORD>(shell::DecimalNumber(port.c_str()));
  }
  if (const std::string user = text(kUserEdit); user != host.UserName) host.UserName = user;
  if (const std::string name = text(kPublicEdit); name != host.PublicName) host.PublicName = name;
  host.SubHome = Box(kSubHomeBox);
}

// --- Apply

bool httpOptions::ProgsDiffer() const {
  // Compares the working associations with the settings by position, so the same entries in
  // another order count as a change.
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  if (workingProgs_.size() != s.ProgsCount) return true;
  for (std::size_t i = 0; i < workingProgs_.size(); ++i) {
    const WorkingEntry& e = workingProgs_[i];
    // ProgsCount is kept apart from the lists, so an index below it is checked against each list
    // before use.
    if (i >= s.ProgsNames.size() || i >= s.ProgsPrograms.size() || i >= s.ProgsAttrs.size()) return true;
    if (e.texts[0] != s.ProgsNames[i] || e.texts[1] != s.ProgsPrograms[i] || e.flags != s.ProgsAttrs[i]) return true;
  }
  return false;
}

// Stores what both modes share, while the server is stopped. The server switch and the version
// come from the caller, virtualHost_ was set by ApplyChanges, and the rest is read from the
// controls here.
void httpOptions::StoreCommon(BYTE server, DWORD version) {
  shell::Settings& s = settings();
  s.HTTPServer = server;
  s.UseVirtualHost = virtualHost_;
  s.HttpVersionHttp = version;
  s.SSI = Box(kSsiBox);
  s.RemoteHost = Box(kRemoteAlways);
  s.NoRemoteHost = Box(kRemoteNever);
  s.SSIRootIndex = Box(kSsiRootIndexBox);
  s.SSIShtml = Box(kSsiShtmlBox);
  s.SSIHtml = Box(kSsiHtmlBox);
  s.CgiOn = Box(kCgiBox);
  s.SingleCGI = Box(kSingleCgiBox);
  // The flag lives in the application and in the settings; the page shows and compares the
  // application's copy, so both are set together.
  App().UseHelper = Box(kHelperBox);
  s.UseHelper = App().UseHelper;
  s.WaitCGIFin = Box(kWaitCgiBox);
  s.WaitSSIFin = Box(kWaitSsiBox);
  s.NPHConnectionClose = Box(kNphCloseBox);
  GetDlgNumber(*this, kIsapiTimeoutEdit, s.ISAPITimeout);
  GetDlgNumber(*this, kKeepAliveEdit, s.KeepAliveTimeout);
  // The new lists are built before the lock and only swapped under it, which keeps the lock short.
  // The lock is declared after them and so is released first; the old contents are freed after
  // that.
  std::vector<std::string> names, programs;
  std::vector<DWORD> attrs;
  for (const WorkingEntry& e : workingProgs_) {
    names.push_back(e.texts[0]);
    programs.push_back(e.texts[1]);
    attrs.push_back(e.flags);
  }
  std::unique_lock lock(s.ListLock);
  s.ProgsNames.swap(names);
  s.ProgsPrograms.swap(programs);
  s.ProgsAttrs.swap(attrs);
  // Updated under the same lock as the lists, since ProgsDiffer compares the working list with
  // this count.
  s.ProgsCount = static_cast<DWORD>(s.ProgsNames.size());
}

// Reads the controls, finds what differs, asks, and then stops, stores, writes and restarts. The
// questions come first: the server switch, the mode switch, and then one for the remaining
// changes. The server is stopped only after the last of them is accepted.
void httpOptions::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  shell::Settings& s = settings();
  const bool japanese = !English();
  const bool progsChanged = ProgsDiffer();

  const BYTE server = Box(kServerBox);
  virtualHost_ = Box(kVirtualHostBox);
  int major = 0, minor = 0;
  std::sscanf(version_->GetText().c_str(), "%d.%d", &major, &minor);
  // The version becomes one number, major times 100 plus minor: "1.1" gives 101 and "1.0" gives
  // 100. A text that does not start with a number leaves both parts 0.
  const DWORD version = static_cast<DWORD>(major * 100 + minor);
  std::string root = Cut(GetDlgItemText(kRootEdit), 255);
  const std::string index = Cut(GetDlgItemText(kIndexEdit), 255);
  int port = 0, isapiTimeout = 0, keepAlive = 0;
  GetDlgNumber(*this, kPortEdit, port);
  GetDlgNumber(*this, kIsapiTimeoutEdit, isapiTimeout);
  GetDlgNumber(*this, kKeepAliveEdit, keepAlive);
  const std::string user = Cut(GetDlgItemText(kUserEdit), 127);
  const std::string publicName = Cut(GetDlgItemText(kPublicEdit), 127);

  bool optionsChanged =
      server != s.HTTPServer || virtualHost_ != s.UseVirtualHost || version != s.HttpVersionHttp ||
      Box(kSsiBox) != s.SSI || Box(kRemoteAlways) != s.RemoteHost || Box(kRemoteNever) != s.NoRemoteHost ||
      Box(kSsiRootIndexBox) != s.SSIRootIndex || Box(kSsiShtmlBox) != s.SSIShtml || Box(kSsiHtmlBox) != s.SSIHtml ||
      Box(kSingleCgiBox) != s.SingleCGI || Box(kHelperBox) != App().UseHelper || Box(kCgiBox) != s.CgiOn ||
      Box(kWaitCgiBox) != s.WaitCGIFin || Box(kWaitSsiBox) != s.WaitSSIFin ||
      Box(kNphCloseBox) != s.NPHConnectionClose || isapiTimeout != s.ISAPITimeout ||
      keepAlive != s.KeepAliveTimeout;
  // In virtual-host mode these four fields belong to the current host, so comparing them with the
  // server-wide settings would report changes that are none.
  if (!virtualHost_) {
    optionsChanged = optionsChanged || Box(kSubHomeBox) != s.SubHome || user != s.UserName ||
                     publicName != s.PublicName || index != s.IndexDefault;
  }

  if (server != s.HTTPServer && !Ask((server ? kStartServer : kStopServer).In(japanese))) return;
  if (virtualHost_ != s.UseVirtualHost) {
    if (!Ask((virtualHost_ ? kBeginVirtualHosts : kQuitVirtualHosts).In(japanese))) return;
    if (!virtualHost_) {
      if (httpOptVHost* vhosts = VHostPageOf(*this)) vhosts->ClearVHostBox();
    }
    s.VirtualHostSwitched = 1;
  }
  // No drive letters here: a text ending in ':' is a folder of that name, made explicit.
  if (root.ends_with(':')) root += '/';

  // Root and port are not looked at here, because each host has its own. The switch into this mode
  // already made optionsChanged true, so it does not stop at the first test.
  if (virtualHost_) {
    if (!optionsChanged && !progsChanged) return;
    if (!Ask(kGeneralChanged.In(japanese))) return;
    StopServer();
    StoreCommon(server, version);
    WriteRegistry();
  } else {
    // Kept now, because StoreCommon overwrites UseVirtualHost and the steps below depend on the
    // mode that was in force.
    const bool wasVirtual = s.UseVirtualHost != 0;
    std::string question;
    if (wasVirtual) {
      // The fields still show a virtual host, so the question names the root and port from the
      // settings, which take effect again.
      question = options::FormatText(kRootChanged.In(japanese), s.DocumentRootEdit.c_str(), s.ServerPort);
    } else if (root != s.DocumentRootEdit) {
      // The folder is checked before asking, so a root that is refused here leaves the server
      // running.
      if (!DirectoryFoundOrSaid(*this, *this, root)) return;
      question = options::FormatText(kRootChanged.In(japanese), root.c_str(), port);
    } else if (port != s.ServerPort) {
      question = options::FormatText(kPortChanged.In(japanese), port);
    } else if (version != s.HttpVersionHttp) {
      question = options::FormatText(kVersionChanged.In(japanese), major, minor);
    } else if (optionsChanged || progsChanged) {
      question = kOptionsChanged.In(japanese);
    } else {
      return;
    }
    if (!Ask(question)) return;
    StopServer();
    // Skipped when leaving virtual-host mode: the fields then hold a host's values, which must not
    // replace the server's own root, port, index and names.
    if (!wasVirtual) {
      s.ServerPort = port;
      // The root is taken over only once the process has changed into it. On failure the message
      // is shown and the old root stays, while the other values are still stored.
      if (!SetCurrentDirectory(root.c_str())) {
        MessageBox(options::FormatText(kCannotChange.In(japanese), root.c_str()).c_str(), nullptr, MB_OK | MB_ICONSTOP);
      } else {
        s.DocumentRootEdit = root;
      }
      s.IndexDefault = index;
      s.SubHome = Box(kSubHomeBox);
      // Ends with this block, which matters because StoreCommon and WriteRegistry take the same
      // lock themselves.
      std::unique_lock lock(s.ListLock);
      s.UserName = user;
      s.PublicName = publicName;
    }
    StoreCommon(server, version);
    WriteRegistry();
  }
  // After a mode switch the server is not started here. PostQuitMessage ends the message loop with
  // -1, and ExitAfterRun is cleared before that.
  if (s.VirtualHostSwitched) {
    App().ExitAfterRun = 0;
    PostQuitMessage(-1);
  } else {
    StartServer();
  }
}

int httpOptions::Apply(TNotify& notify) {
  // ApplyChanges reports nothing back, so the steps below run after a refused question as well.
  ApplyChanges();
  CancelToClose();
  if (settings().VirtualHostSwitched) SetUnchanged();
  return BaseApply(notify);
}

// --- The writer

void httpOptions::WriteRegistry() {
  // Writes from the settings, not from the controls, so the caller must have stored first. Each
  // group opens its own key, and one that cannot be opened does not keep the others from being
  // written; only the port's failures go to the error log.
  shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  const std::string& profile = s.ProfileName;
  auto open = [&](shell::RegKey& key, const char* path) {
    return OpenPageKey(key, access, profile, path) == ERROR_SUCCESS;
  };

  {
    shell::RegKey key;
    const LONG opened = OpenPageKey(key, access, profile, "ServerPort");
    if (opened != ERROR_SUCCESS) {
      Window().WriteErrorLog(options::FormatText(kOpenKeyError, static_cast<long>(opened), profile.c_str()).c_str());
    } else {
      const LONG set = SetDecimal(key, "", s.ServerPort);
      if (set != ERROR_SUCCESS) Window().WriteErrorLog(options::FormatText(kSetValueError, static_cast<long>(set)).c_str());
      SetOnOff(key, "HTTPServer", s.HTTPServer);
    }
  }
  {
    shell::RegKey key;
    if (open(key, "HttpVersion")) key.SetDword("Http", s.HttpVersionHttp);
    // Both texts follow from the number and are renewed even if the key did not open; SetupWindow
    // shows the short one.
    s.HttpVersionText = shell::VersionText(s.HttpVersionHttp);
    s.HttpVersionShort = shell::VersionShort(s.HttpVersionHttp);
  }
  {
    shell::RegKey key;
    if (open(key, "ISAPI")) SetDecimal(key, "Timeout", s.ISAPITimeout);
  }
  {
    shell::RegKey key;
    if (open(key, "Connection")) SetDecimal(key, "KeepAliveTimeout", s.KeepAliveTimeout);
  }
  {
    shell::RegKey key;
    if (open(key, "VirtualHost")) SetOnOff(key, "UseVirtualHost", s.UseVirtualHost);
  }
  {
    // The exclusive lock covers the three copies and is released at the end of this block, before
    // the shared lock below is asked for.
    std::unique_lock lock(s.ListLock);
    s.DocumentRoot = s.DocumentRootEdit;
    s.DocumentRootCopy = s.DocumentRootEdit = s.DocumentRoot;
  }
  // The table holds references, not copies, so the strings are read during the loop. That is why
  // the loop runs under the shared lock.
  const struct {
    const char* key;
    const char* name;
    const std::string& text;
  } texts[] = {{"DocumentRoot", "", s.DocumentRoot}, {"Index", "Default", s.IndexDefault},
               {"UserName", "", s.UserName},         {"PublicName", "", s.PublicName},
               {"Perl", "", s.Perl},                 {"ISAPI", "PerlIS", s.PerlIS},
               {"ISAPI", "PerlLibPath", s.PerlLibPath}};
  {
    std::shared_lock lock(s.ListLock);
    for (const auto& t : texts) {
      shell::RegKey key;
      if (open(key, t.key)) key.SetText(t.name, t.text);
    }
  }

  // The program associations: the count, then their programs and attribute words by extension list.
  DWORD stored = 0;
  {
    shell::RegKey key;
    if (open(key, "Progs")) {
      // The old count is read before the new one replaces it. It stays 0 if the value cannot be
      // read, and then no old associations are deleted below.
      key.QueryDword("Count", stored);
      key.SetDword("Count", s.ProgsCount);
    }
  }
  {
    std::shared_lock lock(s.ListLock);
    shell::RegKey names;
    if (open(names, "Progs\\Names")) {
      // The extension list is the value's name, so a removed or renamed association would stay
      // behind unless the old values go first.
      if (stored > 0) DeleteValuesOfKind(names, REG_SZ);
      for (std::size_t i = 0; i < s.ProgsNames.size(); ++i) names.SetText(s.ProgsNames[i].c_str(), s.ProgsPrograms[i]);
    }
    shell::RegKey attrs;
    if (open(attrs, "Progs\\Attrs")) {
      if (stored > 0) DeleteValuesOfKind(attrs, REG_DWORD);
      // Uses the same value names as the loop over the programs, which is what ties an attribute
      // word to its program.
      for (std::size_t i = 0; i < s.ProgsNames.size(); ++i) attrs.SetDword(s.ProgsNames[i].c_str(), s.ProgsAttrs[i]);
    }
  }

  // Unlike the texts, these are copied into the table as bytes, so the loop needs no lock. Some of
  // them, such as ParseShebang and UseISAPI, are not edited on this page and are written back as
  // the settings hold them.
  const struct {
    const char* key;
    const char* name;
    BYTE on;
  } switches[] = {{"RemoteHost", "", s.RemoteHost},
                  {"NoRemoteHost", "", s.NoRemoteHost},
                  {"SSI", "", s.SSI},
                  {"SSI\\RootIndex", "", s.SSIRootIndex},
                  {"SSI\\Shtml", "", s.SSIShtml},
                  {"SSI\\Html", "", s.SSIHtml},
                  {"CGI\\SingleCGI", "", s.SingleCGI},
                  {"CGI", "UseHelper", App().UseHelper},
                  {"CGI", "NPHConnectionClose", s.NPHConnectionClose},
                  {"CGI", "CgiOn", s.CgiOn},
                  {"CGI\\WaitCGIFin", "", s.WaitCGIFin},
                  {"CGI\\WaitSSIFin", "", s.WaitSSIFin},
                  {"CGI\\ParseShebang", "", s.ParseShebang},
                  {"CGI\\CheckCgiExe", "", s.CheckCgiExe},
                  {"SubHome", "", s.SubHome},
                  {"ISAPI\\UseISAPI", "", s.UseISAPI},
                  {"ISAPI\\UsePerlIS", "", s.UsePerlIS}};
  for (const auto& sw : switches) {
    shell::RegKey key;
    if (open(key, sw.key)) SetOnOff(key, sw.name, sw.on);
  }
}

}  // namespace options_server
