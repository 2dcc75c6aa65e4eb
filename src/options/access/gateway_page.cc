// The Gateway page: its protocols, the entry dialog, the lists, the question and the registry
// writer.
#include "options/access/gateway_page.h"

#include "options/access/entry_runner.h"
#include "options/access/page_texts.h"
#include "options/dialog_readers.h"
#include "options/format_text.h"
#include "options/registry_writers.h"
#include "platform/owl/edit.h"
#include "shell/bounded_text.h"
#include "shell/local_text.h"
#include "shell/sdi_dec_frame.h"

namespace options_access {

using options::GetDlgString;
using options::OpenPageKey;
using options::PaneColumn;
using options::SetDecimal;
using options::SetOnOff;
namespace {

// The candidates for the one question Apply asks. GatewayQuestion returns the first that fits, so
// a changed list hides a changed switch, and a changed switch hides a changed log.
const shell::LocalText kListsChanged("Servers/Ports changed", "SMTP/POP3/FTP/TELNET のｻｰﾊﾞ,ﾎﾟｰﾄを変更します");
const shell::LocalText kPassesSet("Pass %s%s%s%s set ", "ｹﾞｰﾄｳｪｲﾌﾟﾛﾄｺﾙを %s%s%s%s とします");
const shell::LocalText kLoggedTo("Gateway Logged to %s", "ｹﾞｰﾄｳｪｲのﾛｸﾞを %s に記録します");
const shell::LocalText kNoLog("No Gateway Log", "ｹﾞｰﾄｳｪｲのログは記録しません");

// The column headings, in the order of the GatewayCell values; SetupWindow lists them in that
// order so that each heading stands over its own cell.
const shell::LocalText kRcvPort("Rcv Port", "受ﾎﾟｰﾄ");
const shell::LocalText kDelimiter("Delimiter", "区切");
const shell::LocalText kHostname("Hostname", "ﾎｽﾄ名");
const shell::LocalText kPort("Port", "ﾎﾟｰﾄ");
const shell::LocalText kUsers("Users", "ﾕｰｻﾞ");

// The parts of the switches' question, in the settings' order.
constexpr const char* kPassParts[shell::kGatewayProtocols] = {"SMTP/", "POP3/", "FTP/", "TELNET"};

// The size counts the terminating null, so at most 255 characters of the log path are read from
// the edit.
constexpr int kLogPathBuffer = 256;

std::string Decimal(int number) { return std::to_string(number); }

// The port a dialog field or a cell holds, as atoi reads it.
std::string PortText(const std::string& text) { return Decimal(shell::DecimalNumber(text.c_str())); }

}  // namespace

// The row number is also the index into the settings' arrays, working_, lists_ and kPassParts, so
// the order SMTP, POP3, FTP, TELNET must hold in all of them. It is not the GatewayType value: FTP
// is row 2 with type 3, and TELNET is row 3 with type 2.
const std::array<GatewayProtocolForm, shell::kGatewayProtocols> kGatewayProtocolForms = {{
    {"SMTP", kTypeSmtp, kSmtpBox, kSmtpList, kSmtpAdd, kSmtpEdit, kSmtpDelete, &shell::Settings::PassSmtp,
     "Proxy\\PassSmtp"},
    {"POP3", kTypePop3, kPop3Box, kPop3List, kPop3Add, kPop3Edit, kPop3Delete, &shell::Settings::PassPop3,
     "Proxy\\PassPop3"},
    {"FTP", kTypeFtp, kGwFtpBox, kFtpList, kFtpAdd, kFtpEdit, kFtpDelete, &shell::Settings::PassGwFtp,
     "Proxy\\PassGwFtp"},
    {"TELNET", kTypeTelnet, kTelnetBox, kTelnetList, kTelnetAdd, kTelnetEdit, kTelnetDelete,
     &shell::Settings::PassTelnet, "Proxy\\PassTelnet"},
}};

// Turns the five parallel arrays of protocol p into one row per gateway. GatewayQuestion calls it
// again to compare the stored state with the working list, so it must build rows the same way the
// entry dialog does.
WorkingList WorkingGateways(const shell::Settings& s, int p) {
  WorkingList list;
  const std::size_t q = static_cast<std::size_t>(p);
  // The count is cut to the shortest array, so no index below runs past one of them. With a stored
  // count of 3 and only 2 hosts, two rows come out.
  const std::size_t count = std::min({static_cast<std::size_t>(s.GatewayCount[q]), s.GatewayPortGw[q].size(),
                                      s.GatewayDelimiters[q].size(), s.GatewayHost[q].size(),
                                      s.GatewayPort[q].size(), s.GatewayUser[q].size()});
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back({{Decimal(s.GatewayPortGw[q][i]), s.GatewayDelimiters[q][i], s.GatewayHost[q][i],
                     Decimal(s.GatewayPort[q][i]), s.GatewayUser[q][i]},
                    0});
  }
  return list;
}

// The reverse of WorkingGateways. All five arrays are emptied and refilled together, so they end
// with equal lengths. Each entry must have its five texts, because the cells are indexed without a
// test; the rows of WorkingGateways and of the dialog's Accept have them.
void StoreGateways(shell::Settings& s, int p, const WorkingList& entries) {
  const std::size_t q = static_cast<std::size_t>(p);
  s.GatewayPortGw[q].clear();
  s.GatewayDelimiters[q].clear();
  s.GatewayHost[q].clear();
  s.GatewayPort[q].clear();
  s.GatewayUser[q].clear();
  for (const WorkingEntry& e : entries) {
    s.GatewayPortGw[q].push_back(shell::DecimalNumber(e.texts[kCellListenPort].c_str()));
    s.GatewayDelimiters[q].push_back(e.texts[kCellDelimiters]);
    s.GatewayHost[q].push_back(e.texts[kCellHost]);
    s.GatewayPort[q].push_back(shell::DecimalNumber(e.texts[kCellServerPort].c_str()));
    s.GatewayUser[q].push_back(e.texts[kCellUsers]);
  }
  // The count is set from the same entries as the arrays, so WriteRegistry can use it as the bound
  // for all five.
  s.GatewayCount[q] = static_cast<DWORD>(entries.size());
}

// --- The entry dialog

void GatewayDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  const WorkingEntry& entry = Entry();
  // An entry with five texts is an existing gateway and fills the fields. Otherwise the entry is
  // new, and the fields start empty apart from the delimiters.
  if (entry.texts.size() == 5) {
    SetDlgItemText(kEntryListenPort, entry.texts[kCellListenPort].c_str());
    SetDlgItemText(kEntryHost, entry.texts[kCellHost].c_str());
    SetDlgItemText(kEntryDelimiters, entry.texts[kCellDelimiters].c_str());
    SetDlgItemText(kEntryServerPort, entry.texts[kCellServerPort].c_str());
    // The stored user list is converted to lines for the edit, and Accept converts it back with
    // LinesAsList, so the two conversions must stay a pair.
    SetDlgItemText(kEntryUsers, ListAsLines(entry.texts[kCellUsers]).c_str());
  } else {
    for (int id : {kEntryListenPort, kEntryHost, kEntryServerPort, kEntryUsers}) SetDlgItemText(id, "");
    // A new POP3 gateway starts with "#@", a new FTP one with "@", and SMTP and TELNET with
    // nothing, since their delimiter field is disabled below.
    const char* delimiter = type_ == kTypePop3 ? "#@" : type_ == kTypeFtp ? "@" : "";
    SetDlgItemText(kEntryDelimiters, delimiter);
  }
  // SMTP leaves only the delimiters disabled, FTP only the users, and TELNET both. Disabling does
  // not clear a field, and Accept reads all five, so text already stored in a disabled field is
  // kept through an edit.
  const bool delimiterOff = type_ == kTypeSmtp || type_ == kTypeTelnet;
  const bool usersOff = type_ == kTypeFtp || type_ == kTypeTelnet;
  for (int id : {kEntryDelimiterLabel, kEntryDelimiters}) {
    if (TWindow* control = GetDlgItem(id)) control->EnableWindow(!delimiterOff);
  }
  if (TWindow* users = GetDlgItem(kEntryUsers)) users->EnableWindow(!usersOff);
}

bool GatewayDialog::Accept(WorkingEntry& entry) {
  // Nothing is validated: an empty host, a port that is no number (0) and no users are taken.
  std::string listen, host, server, users, delimiters;
  GetDlgString(*this, kEntryListenPort, listen);
  GetDlgString(*this, kEntryHost, host);
  GetDlgString(*this, kEntryServerPort, server);
  GetDlgString(*this, kEntryUsers, users);
  GetDlgString(*this, kEntryDelimiters, delimiters);
  // The ports go through a number and back to text, so "0110" becomes "110" and "abc" becomes "0".
  // WorkingGateways also prints its ports from numbers; without this step a port retyped with a
  // leading zero would count as a changed list. The order of the texts must follow GatewayCell.
  entry.texts = {PortText(listen), delimiters, host, PortText(server), LinesAsList(users)};
  entry.flags = 0;
  // An accepted dialog marks the page as changed even if no text differs; the comparison in
  // GatewayQuestion decides later whether there is anything to apply.
  if (auto* page = dynamic_cast<options::OptionPage*>(GetParent())) page->SetChanged();
  return true;
}

// --- The lists

DEFINE_RESPONSE_TABLE1(GatewayList, options::ListPane)
  EV_COMMAND(options::kCmPaneAdd, AddEntry),
END_RESPONSE_TABLE;

GatewayList::GatewayList(TWindow* page, const GatewayProtocolForm& form, WorkingList& entries)
    : ListPane(page, form.list, entries, options::PaneKind{form.add, form.edit, form.del}), type_(form.type) {}

// Both the page's Add button and the popup's Add command come here. The count taken before Add is
// the index an appended row would get: with 3 rows before, a selected row 3 is new and turns Edit
// and Delete off, while a selected row 1 leaves the buttons as they are.
void GatewayList::AddEntry() {
  const int before = GetItemCount();
  Add();
  if (SelectedRow() >= before) EnableEditDelete(false);
}

// Adding and editing run the same dialog with the same type. Only the entry differs, and
// GatewayDialog::SetupWindow tells the two cases apart by its number of texts.
bool GatewayList::RunInput(WorkingEntry& entry) { return RunEntryDialog<GatewayDialog>(GetParent(), entry, type_); }

bool GatewayList::RunEdit(WorkingEntry& entry) { return RunEntryDialog<GatewayDialog>(GetParent(), entry, type_); }

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptGateway, options::OptionPage)
  EV_BN_CLICKED(kSmtpAdd, CmAddSmtp),
  EV_BN_CLICKED(kSmtpEdit, CmEditSmtp),
  EV_BN_CLICKED(kSmtpDelete, CmDeleteSmtp),
  EV_BN_CLICKED(kPop3Add, CmAddPop3),
  EV_BN_CLICKED(kPop3Edit, CmEditPop3),
  EV_BN_CLICKED(kPop3Delete, CmDeletePop3),
  EV_BN_CLICKED(kFtpAdd, CmAddFtp),
  EV_BN_CLICKED(kFtpEdit, CmEditFtp),
  EV_BN_CLICKED(kFtpDelete, CmDeleteFtp),
  EV_BN_CLICKED(kTelnetAdd, CmAddTelnet),
  EV_BN_CLICKED(kTelnetEdit, CmEditTelnet),
  EV_BN_CLICKED(kTelnetDelete, CmDeleteTelnet),
  EV_BN_CLICKED(kSmtpBox, EvChanged),
  EV_BN_CLICKED(kPop3Box, EvChanged),
  EV_BN_CLICKED(kGwFtpBox, EvChanged),
  EV_BN_CLICKED(kTelnetBox, EvChanged),
  EV_BN_CLICKED(kGatewayLogBox, EvChanged),
  EV_EN_CHANGE(kGatewayLogEdit, EvChanged),
  EV_LVN_ITEMCHANGED(kSmtpList, EvChanged),
  EV_LVN_ITEMCHANGED(kPop3List, EvChanged),
  EV_LVN_ITEMCHANGED(kFtpList, EvChanged),
  EV_LVN_ITEMCHANGED(kTelnetList, EvChanged),
END_RESPONSE_TABLE;

// The working copies are taken from the settings once, here. Each list gets a reference to its
// element of working_, a fixed-size array whose elements do not move. The lists are created with
// the page as parent, which deletes its child windows in OWL.
httpOptGateway::httpOptGateway(TPropertySheet* sheet, int resource) : OptionPage(sheet, resource) {
  for (int p = 0; p < shell::kGatewayProtocols; ++p) {
    const std::size_t q = static_cast<std::size_t>(p);
    working_[q] = WorkingGateways(settings(), p);
    lists_[q] = new GatewayList(this, kGatewayProtocolForms[q], working_[q]);
  }
}

void httpOptGateway::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  const bool english = English();
  // Widths in pixels; the Japanese headings have widths of their own.
  const std::vector<PaneColumn> columns = {{kRcvPort, english ? 60 : 55},
                                           {kDelimiter, english ? 30 : 40},
                                           {kHostname, english ? 120 : 135},
                                           {kPort, 40},
                                           {kUsers, 20}};
  for (std::size_t q = 0; q < kGatewayProtocolForms.size(); ++q) {
    CheckDlgButton(kGatewayProtocolForms[q].box, (s.*kGatewayProtocolForms[q].pass) ? BST_CHECKED : BST_UNCHECKED);
    lists_[q]->Prepare(columns, english);
  }
  CheckDlgButton(kGatewayLogBox, s.GatewayLog ? BST_CHECKED : BST_UNCHECKED);
  // ListLock guards the log path here as in the rest of the page; the switches and the gateway
  // arrays are read without it.
  std::shared_lock lock(s.ListLock);
  SetDlgItemText(kGatewayLogEdit, s.LogPathGateway.c_str());
}

// Compares the page with the settings and returns the question for the first difference, or an
// empty string when there is nothing to apply. The log path is compared even with the log switched
// off, in which case the question is the one for no log.
std::string httpOptGateway::GatewayQuestion(const std::array<BYTE, shell::kGatewayProtocols>& passes,
                                            BYTE log, const std::string& logPath) const {
  const shell::Settings& s = settings();
  const bool japanese = !English();
  for (int p = 0; p < shell::kGatewayProtocols; ++p) {
    // Counts, then every entry's ports, host, delimiters and users, case-sensitively.
    if (working_[static_cast<std::size_t>(p)] != WorkingGateways(s, p)) return kListsChanged.In(japanese);
  }
  bool passChanged = false;
  for (std::size_t q = 0; q < passes.size(); ++q) passChanged |= passes[q] != (s.*kGatewayProtocolForms[q].pass);
  if (passChanged) {
    // A cleared switch contributes an empty part. With SMTP and FTP checked the English question
    // reads "Pass SMTP/FTP/ set ".
    auto part = [&](std::size_t q) { return passes[q] ? kPassParts[q] : ""; };
    return options::FormatText(kPassesSet.In(japanese), part(0), part(1), part(2), part(3));
  }
  // The path is copied under the lock, so the comparison and the formatting run without holding
  // it.
  std::string storedPath;
  {
    std::shared_lock lock(s.ListLock);
    storedPath = s.LogPathGateway;
  }
  if (log != s.GatewayLog || logPath != storedPath) {
    return log ? options::FormatText(kLoggedTo.In(japanese), logPath.c_str()) : kNoLog.In(japanese);
  }
  return {};
}

void httpOptGateway::ApplyChanges() {
  // The administrator check comes before anything is read or asked; when it fails, the page and
  // the settings stay as they are.
  if (!Frame().CheckAdministrator()) return;
  std::array<BYTE, shell::kGatewayProtocols> passes{};
  for (std::size_t q = 0; q < passes.size(); ++q) {
    passes[q] = IsDlgButtonChecked(kGatewayProtocolForms[q].box) == BST_CHECKED ? 1 : 0;
  }
  const BYTE log = IsDlgButtonChecked(kGatewayLogBox) == BST_CHECKED ? 1 : 0;
  std::string logPath(kLogPathBuffer, '\0');
  // GetDlgItemText returns the number of characters copied, and resizing to it drops the null
  // padding. Otherwise the padded string would never equal the stored path.
  logPath.resize(GetDlgItemText(kGatewayLogEdit, logPath.data(), kLogPathBuffer));
  const std::string question = GatewayQuestion(passes, log, logPath);
  if (question.empty() || !Ask(question)) return;

  // The server is stopped only after the question is accepted, so a refusal leaves it running with
  // its settings untouched. From here the order matters: store while it is stopped, write, then
  // start it with the new values.
  StopServer();
  shell::Settings& s = settings();
  for (std::size_t q = 0; q < passes.size(); ++q) {
    s.*kGatewayProtocolForms[q].pass = passes[q];
    StoreGateways(s, static_cast<int>(q), working_[q]);
  }
  s.GatewayLog = log;
  {
    std::unique_lock lock(s.ListLock);
    s.LogPathGateway = logPath;
  }
  // WriteRegistry reads the settings, not the controls, so it must follow the stores. It also
  // takes ListLock itself, so the exclusive lock above has to be released first or this thread
  // would block on itself.
  WriteRegistry();
  StartServer();
}

// Each key is opened on its own, and one that cannot be opened is skipped without stopping the
// others.
void httpOptGateway::WriteRegistry() {
  const shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  for (const GatewayProtocolForm& form : kGatewayProtocolForms) {
    shell::RegKey key;
    if (OpenPageKey(key, access, s.ProfileName, form.passKey) == ERROR_SUCCESS) {
      // The empty value name addresses the key's default value, so each switch has a key to
      // itself.
      SetOnOff(key, "", s.*form.pass);
    }
  }
  {
    shell::RegKey key;
    if (OpenPageKey(key, access, s.ProfileName, "Proxy\\GatewayLog") == ERROR_SUCCESS) SetOnOff(key, "", s.GatewayLog);
  }
  {
    shell::RegKey key;
    std::shared_lock lock(s.ListLock);
    if (OpenPageKey(key, access, s.ProfileName, "LogPath") == ERROR_SUCCESS) key.SetText("Gateway", s.LogPathGateway);
  }
  for (std::size_t q = 0; q < kGatewayProtocolForms.size(); ++q) {
    shell::RegKey key;
    if (OpenPageKey(key, access, s.ProfileName, std::string("Gateway\\") + kGatewayProtocolForms[q].name) !=
        ERROR_SUCCESS) {
      continue;
    }
    // An emptied list is written too (Count 0), so that its gateways do not come back at the
    // next start. Values of entries beyond the count stay; the loader reads only Count of them.
    const DWORD count = s.GatewayCount[q];
    key.SetDword("Count", count);
    // The index is the suffix of the value names, counted from 0: the first gateway is written as
    // Port0, PortGw0, Host0, Delimiters0 and User0. Port is the relayed server's port and PortGw
    // the one the gateway listens on.
    for (DWORD i = 0; i < count && i < s.GatewayPort[q].size(); ++i) {
      const std::string n = Decimal(static_cast<int>(i));
      SetDecimal(key, ("Port" + n).c_str(), s.GatewayPort[q][i]);
      SetDecimal(key, ("PortGw" + n).c_str(), s.GatewayPortGw[q][i]);
      key.SetText(("Host" + n).c_str(), s.GatewayHost[q][i]);
      key.SetText(("Delimiters" + n).c_str(), s.GatewayDelimiters[q][i]);
      key.SetText(("User" + n).c_str(), s.GatewayUser[q][i]);
    }
  }
}

}  // namespace options_access
