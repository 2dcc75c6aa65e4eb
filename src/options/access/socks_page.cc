// The SOCKS page: the user dialog and its password rule, the page's comparison and store, and
// its registry writer.
#include "options/access/socks_page.h"

#include "options/access/entry_runner.h"
#include "options/access/page_texts.h"
#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "platform/owl/edit.h"
#include "shell/auth_rows.h"
#include "shell/local_text.h"
#include "shell/settings.h"

namespace options_access {

using options::DeleteValuesOfKind;
using options::GetDlgString;
using options::OpenPageKey;
using options::PaneColumn;
using options::SetDecimal;
using options::SetOnOff;
namespace {

// Edits the SOCKS users and options, stores them and writes them to the registry. The page works
// on its own list of users, whose entries hold name, password entry and addresses in that order;
// the dialog changes one entry at a time, and the settings stay as they are until StoreSettings.
// Question and StoreSettings both rebuild a list from the settings to see whether the users
// differ. In the settings a user is spread over three parallel vectors, which must stay in step
// with SocksCount. The log path is read and written under ListLock.
const shell::LocalText kSocksChanged("SOCKS options will be changed, and restart server...",
                                     "SOCKSｵﾌﾟｼｮﾝを変更して、ｻｰﾊﾞを再起動します...");
const shell::LocalText kUsername("Username", "ﾕｰｻﾞ名");
const shell::LocalText kPassword("Password", "ﾊﾟｽﾜｰﾄﾞ");
const shell::LocalText kAddresses("IP Addresses", "IPｱﾄﾞﾚｽ");

constexpr std::size_t kLogPathLimit = 255;

}  // namespace

// The count is the smallest of SocksCount and the three vector sizes, so no index runs past a
// shorter vector: a count of 3 with just 2 passwords gives 2 entries.
WorkingList WorkingSocksUsers(const shell::Settings& s) {
  WorkingList list;
  const std::size_t count = std::min({static_cast<std::size_t>(s.SocksCount), s.SocksUsers.size(),
                                      s.SocksPasswords.size(), s.SocksHosts.size()});
  for (std::size_t i = 0; i < count; ++i) list.push_back({{s.SocksUsers[i], s.SocksPasswords[i], s.SocksHosts[i]}, 0});
  return list;
}

// A single "*" is kept as typed; other input is replaced by its hash, so the typed password itself
// does not enter the list.
std::string SocksPasswordEntry(const std::string& typed) {
  return typed == "*" ? typed : shell::HashPassword(typed);
}

// --- The user dialog

void SocksDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  const WorkingEntry& entry = Entry();
  // An entry with three texts is an existing user; otherwise the dialog is for a new one and its
  // boxes start empty. Accept uses the same test.
  const bool editing = entry.texts.size() == 3;
  SetDlgItemText(kEntryUserName, editing ? entry.texts[0].c_str() : "");
  SetDlgItemText(kEntryPassword, editing ? entry.texts[1].c_str() : "");
  SetDlgItemText(kEntryAddresses, editing ? ListAsLines(entry.texts[2]).c_str() : "");
  // Setting the texts leaves the boxes unmodified: only typing marks the password as new.
  if (auto* password = dynamic_cast<TEdit*>(GetDlgItem(kEntryPassword))) password->ClearModify();
}

bool SocksDialog::Accept(WorkingEntry& entry) {
  // Names and addresses are taken as typed: empty or repeated names included.
  std::string name, password, addresses;
  GetDlgString(*this, kEntryUserName, name);
  GetDlgString(*this, kEntryPassword, password);
  GetDlgString(*this, kEntryAddresses, addresses);
  const bool editing = entry.texts.size() == 3;
  auto* box = dynamic_cast<TEdit*>(GetDlgItem(kEntryPassword));
  // A new user's password counts as typed in any case. For an existing user the edit's modified
  // flag decides, which SetupWindow cleared after filling the box.
  const bool typed = !editing || box == nullptr || box->IsModified();
  // A stored hash shown in the box is kept as it is: hashing it again would lock the user out.
  const std::string passwordEntry = typed ? SocksPasswordEntry(password) : entry.texts[1];
  // The password entry was copied out above, so replacing all three texts at once does not lose
  // it. The addresses return to the joined form in which the settings hold them.
  entry.texts = {name, passwordEntry, LinesAsList(addresses)};
  return true;
}

// --- The list

bool SocksList::RunInput(WorkingEntry& entry) { return RunEntryDialog<SocksDialog>(GetParent(), entry); }

// Adding and editing run the same dialog; the number of texts in the entry tells it which of the
// two it is.
bool SocksList::RunEdit(WorkingEntry& entry) { return RunEntryDialog<SocksDialog>(GetParent(), entry); }

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptSocks, options::OptionPage)
  EV_BN_CLICKED(kSocksAdd, CmAddUser),
  EV_BN_CLICKED(kSocksEdit, CmEditUser),
  EV_BN_CLICKED(kSocksDelete, CmDeleteUser),
  EV_BN_CLICKED(kSocksServerBox, EvChanged),
  EV_BN_CLICKED(kSocksV4Box, EvChanged),
  EV_BN_CLICKED(kSocksV5Box, EvChanged),
  EV_BN_CLICKED(kSocksLogBox, EvChanged),
  EV_EN_CHANGE(kSocksPortEdit, EvChanged),
  EV_EN_CHANGE(kSocksLogEdit, EvChanged),
  EV_EN_CHANGE(kSocksTimeoutEdit, EvChanged),
  EV_LVN_ITEMCHANGED(kSocksList, EvChanged),
END_RESPONSE_TABLE;

// The working list starts as a copy of the stored users, so changes to it leave the settings alone
// until StoreSettings.
httpOptSocks::httpOptSocks(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), working_(WorkingSocksUsers(settings())), users_(new SocksList(this, working_)) {}

void httpOptSocks::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  CheckDlgButton(kSocksServerBox, s.SocksServer ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kSocksV4Box, s.SocksV4 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kSocksV5Box, s.SocksV5 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kSocksLogBox, s.SocksLog ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kSocksPortEdit, std::to_string(s.SocksPort).c_str());
  SetDlgItemText(kSocksTimeoutEdit, std::to_string(s.SocksTimeout).c_str());
  {
    std::shared_lock lock(s.ListLock);
    SetDlgItemText(kSocksLogEdit, s.LogPathSocks.c_str());
  }
  // The columns follow the order of an entry's texts: name, password entry, addresses.
  users_->Prepare({{kUsername, 100}, {kPassword, 100}, {kAddresses, 120}}, English());
}

httpOptSocks::Shown httpOptSocks::ReadControls() const {
  auto box = [this](int id) -> BYTE { return IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; };
  Shown shown;
  shown.server = box(kSocksServerBox);
  shown.v4 = box(kSocksV4Box);
  shown.v5 = box(kSocksV5Box);
  shown.log = box(kSocksLogBox);
  // No range test: text that is no number reads as 0.
  shown.port = options::ReadDlgNumber(*this, kSocksPortEdit, 0);
  shown.timeout = options::ReadDlgNumber(*this, kSocksTimeoutEdit, 0);
  GetDlgString(*this, kSocksLogEdit, shown.logPath);
  return shown;
}

std::string httpOptSocks::Question() {
  const shell::Settings& s = settings();
  const Shown shown = ReadControls();
  std::string storedPath;
  {
    // The path is copied under the lock and compared after it is released, which keeps the lock
    // short.
    std::shared_lock lock(s.ListLock);
    storedPath = s.LogPathSocks;
  }
  const bool settingsChanged = shown.server != s.SocksServer || shown.v4 != s.SocksV4 || shown.v5 != s.SocksV5 ||
                               shown.log != s.SocksLog || shown.port != s.SocksPort ||
                               shown.timeout != s.SocksTimeout || shown.logPath != storedPath;
  // The users are compared with a list freshly built from the settings, so an edit that was later
  // undone counts as no change.
  const bool usersChanged = working_ != WorkingSocksUsers(s);
  return settingsChanged || usersChanged ? kSocksChanged.In(!English()) : std::string();
}

void httpOptSocks::StoreSettings() {
  shell::Settings& s = settings();
  const Shown shown = ReadControls();
  s.SocksServer = shown.server;
  s.SocksV4 = shown.v4;
  s.SocksV5 = shown.v5;
  s.SocksLog = shown.log;
  s.SocksPort = shown.port;
  s.SocksTimeout = shown.timeout;
  {
    std::unique_lock lock(s.ListLock);
    // The path is cut to its first 255 characters; a shorter one is stored whole.
    s.LogPathSocks = shown.logPath.substr(0, kLogPathLimit);
  }
  // The three vectors are emptied and refilled together, so that one index means the same user in
  // each of them. Unchanged users are left alone.
  if (working_ != WorkingSocksUsers(s)) {
    s.SocksUsers.clear();
    s.SocksPasswords.clear();
    s.SocksHosts.clear();
    for (const WorkingEntry& user : working_) {
      s.SocksUsers.push_back(user.texts[0]);
      s.SocksPasswords.push_back(user.texts[1]);
      s.SocksHosts.push_back(user.texts[2]);
    }
    // The count must be set along with the vectors, because WorkingSocksUsers reads no more users
    // than it says.
    s.SocksCount = static_cast<DWORD>(working_.size());
  }
}

void httpOptSocks::WriteRegistry() {
  const shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  // Holds the user count of the previous write. It stays 0 when the Socks key cannot be opened,
  // and then no old values are deleted below.
  DWORD stored = 0;
  shell::RegKey socks;
  if (OpenPageKey(socks, access, s.ProfileName, "Socks") == ERROR_SUCCESS) {
    SetOnOff(socks, "Server", s.SocksServer);
    SetDecimal(socks, "Port", s.SocksPort);
    SetDecimal(socks, "Timeout", s.SocksTimeout);
    SetOnOff(socks, "V4", s.SocksV4);
    SetOnOff(socks, "V5", s.SocksV5);
    SetOnOff(socks, "Log", s.SocksLog);
  }
  {
    shell::RegKey logPath;
    std::shared_lock lock(s.ListLock);
    if (OpenPageKey(logPath, access, s.ProfileName, "LogPath") == ERROR_SUCCESS) {
      logPath.SetText("Socks", s.LogPathSocks);
    }
  }
  if (socks.IsOpen()) {
    // The old count must be read before the next line overwrites it, as it decides whether there
    // are old users to remove.
    socks.QueryDword("Count", stored);
    socks.SetDword("Count", s.SocksCount);
  }
  // The users and their addresses are values named by the user: the old ones go first.
  const struct {
    const char* path;
    const std::vector<std::string>& data;
  } lists[] = {{"Socks\\Users", s.SocksPasswords}, {"Socks\\Hosts", s.SocksHosts}};
  for (const auto& list : lists) {
    shell::RegKey key;
    if (OpenPageKey(key, access, s.ProfileName, list.path) != ERROR_SUCCESS) continue;
    // Without this, a removed user would stay in the registry: going from 3 users to 2 rewrites
    // two values and would leave the third behind.
    if (stored > 0) DeleteValuesOfKind(key, REG_SZ);
    // The user's name becomes the value's name, and the data is the password entry or the address
    // list at the same index. The second bound guards against a list shorter than the names.
    for (std::size_t i = 0; i < s.SocksUsers.size() && i < list.data.size(); ++i) {
      key.SetText(s.SocksUsers[i].c_str(), list.data[i]);
    }
  }
}

}  // namespace options_access
