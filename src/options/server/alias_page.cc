// The Aliases page: its panes, its entry dialog, its Apply and its registry writer.
#include "options/server/alias_page.h"

#include <mutex>

#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "options/server/general_page.h"
#include "platform/owl/combo_box.h"
#include "shell/http_app.h"
#include "shell/registry_key.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"
#include "shell/vhost.h"

namespace options_server {

using options::DeleteValuesOfKind;
using options::GetDlgString;
using options::OpenPageKey;
using options::PaneColumn;
using options::SetOnOff;
namespace {

// Each LocalText pairs the English wording with the Japanese one. In(true) picks the Japanese,
// which is why callers pass !English().
const shell::LocalText kVirtualPath("Virtual Path", "仮想パス");
const shell::LocalText kLocalPath("Local Path", "ローカルパス");
const shell::LocalText kChangingAliases("Changing Alias(es)", "エイリアスを変更します");
const shell::LocalText kChangingExtension("changing extension search", "拡張子の検索方法を変更します");

// These two icons become state images in the order SetupWindow adds them, cleared first and set
// second. ShowImplicitAliases relies on that order when it picks a row's image by number.
constexpr int kImplicitCleared = 2003;
constexpr int kImplicitSet = 2004;

// The bare URL path of a stored name that begins with its state character.
std::string WithoutState(const std::string& name) { return name.empty() ? name : name.substr(1); }

std::string Decimal(std::size_t n) { return std::to_string(n); }

// Exchanges what CopySettingsTo copies, and nothing the server start set (the socket, the accept
// thread), which its threads read without the lock.
void SwapHostSettings(shell::VHost& a, shell::VHost& b) {
  // The caller holds ListLock exclusive. This list must match what CopySettingsTo copies: a field
  // copied there but not swapped here would be thrown away with the temporary host, and the
  // running host would keep its old value.
  std::swap(a.Valid, b.Valid);
  a.Index.swap(b.Index);
  std::swap(a.SubHome, b.SubHome);
  a.UserName.swap(b.UserName);
  a.PublicName.swap(b.PublicName);
  // Each count is swapped together with its three vectors, so a reader that trusts the count never
  // meets lists of another length.
  std::swap(a.CGIAliasCount, b.CGIAliasCount);
  a.CGIAliasNames.swap(b.CGIAliasNames);
  a.CGIAliasDirs.swap(b.CGIAliasDirs);
  a.CGIAliasEnabled.swap(b.CGIAliasEnabled);
  std::swap(a.AliasCount, b.AliasCount);
  a.AliasNames.swap(b.AliasNames);
  a.AliasDirs.swap(b.AliasDirs);
  a.AliasEnabled.swap(b.AliasEnabled);
}

}  // namespace

// The stored state character is dropped, not interpreted: the flag comes from `enabled` alone.
// With namesHaveState, name "#/docs", folder "D:/docs" and switch 1 give the texts {"/docs",
// "D:/docs"} and flag 1. Passing true for bare names would cut off their leading slash.
WorkingList WorkingAliasList(const std::vector<std::string>& names, const std::vector<std::string>& dirs,
                             const std::vector<BYTE>& enabled, bool namesHaveState) {
  WorkingList list;
  // The three lists are parallel, so only indexes present in each are used: three names with two
  // folders and three switches give two entries.
  const std::size_t count = std::min({names.size(), dirs.size(), enabled.size()});
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back({{namesHaveState ? WithoutState(names[i]) : names[i], dirs[i]}, enabled[i] ? 1u : 0u});
  }
  return list;
}

// The inverse of the name handling in WorkingAliasList. Path "/docs" with state becomes " /docs"
// when the flag is 1 and "#/docs" when it is 0. An entry without texts gives an empty path, and
// with state just the character.
std::string StoredAliasName(const WorkingEntry& entry, bool withState) {
  // Since one branch is a temporary, the conditional gives a temporary string in both cases, and
  // binding it to a const reference keeps it alive until the function returns.
  const std::string& path = entry.texts.empty() ? std::string() : entry.texts[0];
  if (!withState) return path;
  return std::string(1, (entry.flags & 1) ? ' ' : '#') + path;
}

// --- The entry dialog

void AliasDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  const WorkingEntry& entry = Entry();
  // An entry without texts marks an addition. The dialog then opens with empty fields and the
  // switch on, whatever the entry's flags hold.
  const bool adding = entry.texts.empty();
  SetDlgItemText(kEntryPath, adding ? "" : entry.texts[0].c_str());
  SetDlgItemText(kEntryFolder, entry.texts.size() > 1 ? entry.texts[1].c_str() : "");
  // The || binds tighter than the ?:, so the whole condition, adding or flag 1, chooses between
  // checked and unchecked.
  CheckDlgButton(kEntryUse, adding || (entry.flags & 1) ? BST_CHECKED : BST_UNCHECKED);
}

bool AliasDialog::Accept(WorkingEntry& entry) {
  // The path is read behind the room of its state character, as the stored name has it.
  std::string path, folder;
  GetDlgString(*this, kEntryPath, path, 1);
  path.erase(0, 1);
  GetDlgString(*this, kEntryFolder, folder);
  // Both texts are replaced at once, so an accepted entry has exactly two and is treated as an
  // edit, not an addition, when it is opened again.
  entry.texts = {path, folder};
  entry.flags = IsDlgButtonChecked(kEntryUse) == BST_CHECKED ? 1 : 0;
  // Paths and folders are taken as typed: empty, duplicate or missing folders included.
  if (auto* page = dynamic_cast<OptionPage*>(GetParent())) page->SetChanged();
  return true;
}

// --- The panes

bool AliasList::Run(WorkingEntry& entry) {
  // The pane's parent must be an OptionPage, as the reference cast throws std::bad_cast otherwise.
  // The same parent is handed to the dialog, whose Accept looks it up to mark the page as changed.
  const bool english = dynamic_cast<OptionPage&>(*GetParent()).English();
  AliasDialog dialog(GetParent(), english, entry);
  return dialog.Execute() == IDOK;
}

// Adding and editing share one dialog, which tells them apart by whether the entry already has
// texts.
bool AliasList::RunInput(WorkingEntry& entry) { return Run(entry); }

bool AliasList::RunEdit(WorkingEntry& entry) { return Run(entry); }

// The handler is empty and does not pass the message on, so a left press never reaches the list
// control's own selection handling.
DEFINE_RESPONSE_TABLE1(AliasGeneralList, TListWindow)
  EV_WM_LBUTTONDOWN,
END_RESPONSE_TABLE;

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptAlias, OptionPage)
  EV_BN_CLICKED(kAliasAdd, CmAddAlias),
  EV_BN_CLICKED(kAliasEdit, CmEditAlias),
  EV_BN_CLICKED(kAliasDelete, CmDeleteAlias),
  EV_BN_CLICKED(kCgiAdd, CmAddCgiAlias),
  EV_BN_CLICKED(kCgiEdit, CmEditCgiAlias),
  EV_BN_CLICKED(kCgiDelete, CmDeleteCgiAlias),
  EV_BN_CLICKED(kExtHtmBox, EvListChanged),
  EV_CBN_SELENDOK(kHostCombo, CmHostSelected),
  EV_LVN_ITEMCHANGED(kAliasPane, EvListChanged),
  EV_LVN_ITEMCHANGED(kCgiPane, EvListChanged),
  EV_LVN_ITEMCHANGED(kImplicitPane, EvListChanged),
END_RESPONSE_TABLE;

// The panes receive references to working lists that are declared after them and thus constructed
// later. Binding the references is fine, but a pane must not read its list before this
// constructor's body runs. The child controls belong to the page as their parent window.
httpOptAlias::httpOptAlias(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource),
      hosts_(new TComboBox(this, kHostCombo)),
      aliases_(new AliasList(this, kAliasPane, workingAliases_,
                             PaneKind{kAliasAdd, kAliasEdit, kAliasDelete, 2001, 2002})),
      cgiAliases_(new AliasList(this, kCgiPane, workingCgi_,
                                PaneKind{kCgiAdd, kCgiEdit, kCgiDelete, 2001, 2002, 1, /*keepRows=*/1})),
      implicit_(new AliasGeneralList(this, kImplicitPane)) {
  App().AliasPage = this;
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  // In the settings only the alias names carry a state character while CGI alias names are bare,
  // hence true and then false. Host records carry it in both lists. Mixing these up would strip a
  // slash or leave the state character in the path.
  workingAliases_ = WorkingAliasList(s.AliasNames, s.AliasDirs, s.AliasEnabled, true);
  workingCgi_ = WorkingAliasList(s.CGIAliasNames, s.CGIAliasDirs, s.CGIAliasEnabled, false);
}

httpOptAlias::~httpOptAlias() {
  // The pointer is cleared only while it still names this page, so destroying an old page after a
  // newer one registered itself leaves the newer one reachable.
  if (App().AliasPage == this) App().AliasPage = nullptr;
}

void httpOptAlias::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  const bool virtualHosts = s.UseVirtualHost != 0;
  hosts_->SetTextLimit(80);
  hosts_->EnableWindow(virtualHosts);
  const std::vector<PaneColumn> columns = {{kVirtualPath, 150}, {kLocalPath, 220}};
  if (virtualHosts) {
    // The lists shown are those of the Virtual Host page's working hosts.
    workingAliases_.clear();
    workingCgi_.clear();
  }
  TImageList boxes(TSize(16, 16), ILC_COLOR4, 15, 5);
  boxes.Add(TIcon(nullptr, kImplicitCleared));
  boxes.Add(TIcon(nullptr, kImplicitSet));
  implicit_->SetImageList(boxes, TListWindow::State);
  for (int c = 0; c < 2; ++c) {
    implicit_->InsertColumn(c, TListWindColumn(columns[c].heading.In(!English()), columns[c].width,
                                               TListWindColumn::Left, c));
  }
  // With virtual hosts on, this pane is filled by HostListChanged below, from the host being
  // shown.
  if (!virtualHosts) ShowImplicitAliases(s.UserName, s.SubHome, s.DocumentRoot, s.PublicName);
  cgiAliases_->Prepare(columns, English());
  aliases_->Prepare(columns, English());
  // Must be null before HostListChanged runs. With a host still set, that method would first store
  // the working lists, just cleared above, into the host and wipe its aliases.
  current_ = nullptr;
  if (virtualHosts) HostListChanged();
  CheckDlgButton(kExtHtmBox, s.ExtAliasHTM ? BST_CHECKED : BST_UNCHECKED);
}

// --- Hosts

void httpOptAlias::ShowHostAliases(const shell::VHost& host) {
  ShowImplicitAliases(host.UserName, host.SubHome, host.DocRoot, host.PublicName);
  workingCgi_ = WorkingAliasList(host.CGIAliasNames, host.CGIAliasDirs, host.CGIAliasEnabled, true);
  workingAliases_ = WorkingAliasList(host.AliasNames, host.AliasDirs, host.AliasEnabled, true);
  cgiAliases_->Refill();
  aliases_->Refill();
}

void ReplaceHostSettings(shell::Settings& s, shell::VHost& running, const shell::VHost& from) {
  // The empty host only serves as a receiver. Copying into it can allocate and take time, so that
  // happens before the lock, leaving only swaps for the time readers are shut out.
  shell::VHost copy("", "", 0, "", 0);
  from.CopySettingsTo(copy);
  {
    std::unique_lock lock(s.ListLock);
    SwapHostSettings(running, copy);
  }
  // The old lists are freed here, outside the lock.
}

// Rebuilds the lists in place and takes no lock, so it is meant for the page's working hosts.
// Lists the server is reading are replaced through ReplaceHostSettings or ReplaceAliasLists
// instead.
void StoreWorkingList(const WorkingList& list, DWORD& count, std::vector<std::string>& names,
                      std::vector<std::string>& dirs, std::vector<BYTE>& enabled) {
  names.clear();
  dirs.clear();
  enabled.clear();
  for (const WorkingEntry& e : list) {
    names.push_back(StoredAliasName(e, true));
    // A missing folder is stored as an empty string, which keeps the three vectors equally long
    // and their indexes in step.
    dirs.push_back(e.texts.size() > 1 ? e.texts[1] : std::string());
    enabled.push_back(e.flags & 1 ? 1 : 0);
  }
  count = static_cast<DWORD>(names.size());
}

void httpOptAlias::StoreHostAliases(shell::VHost& host) const {
  StoreWorkingList(workingCgi_, host.CGIAliasCount, host.CGIAliasNames, host.CGIAliasDirs, host.CGIAliasEnabled);
  StoreWorkingList(workingAliases_, host.AliasCount, host.AliasNames, host.AliasDirs, host.AliasEnabled);
}

// The host's lists are converted to working form before comparing, so a state character that
// disagrees with its switch does not count as a difference. For a settings host the caller must
// hold ListLock, as ApplyChanges does.
bool httpOptAlias::CompareHostAliases(const shell::VHost& host) const {
  return workingAliases_ != WorkingAliasList(host.AliasNames, host.AliasDirs, host.AliasEnabled, true) ||
         workingCgi_ != WorkingAliasList(host.CGIAliasNames, host.CGIAliasDirs, host.CGIAliasEnabled, true);
}

void httpOptAlias::CmHostSelected() {
  httpOptVHost* vhosts = VHostPageOf(*this);
  if (vhosts == nullptr) return;
  // The Virtual Host page owns the hosts and may have removed this one. IndexOf compares the
  // pointer first, so a host no longer listed is not written through.
  if (current_ != nullptr && vhosts->IndexOf(current_) >= 0) StoreHostAliases(*current_);
  const int chosen = hosts_->GetSelIndex();
  // The combo lists the hosts in reverse: with three hosts, row 0 is Host(2) and row 2 is Host(0).
  // Without a selection the index is negative and the panes stay as they are.
  shell::VHost* host = chosen < 0 ? nullptr : vhosts->Host(vhosts->HostCount() - 1 - chosen);
  if (host == nullptr) return;
  current_ = host;
  ShowHostAliases(*host);
}

void httpOptAlias::HostListChanged() {
  if (!settings().UseVirtualHost) return;
  httpOptVHost* vhosts = VHostPageOf(*this);
  const int count = vhosts ? vhosts->HostCount() : 0;
  // What was edited on the shown host stays in it; the same host is shown again when it is still
  // in the list, else the last one.
  if (current_ != nullptr && count > 0 && vhosts->IndexOf(current_) >= 0) {
    StoreHostAliases(*current_);
  } else {
    // The last host is the combo's first row. Without hosts, or without the Virtual Host page,
    // current_ becomes null and the branch below empties the panes.
    current_ = count > 0 ? vhosts->Host(count - 1) : nullptr;
  }
  hosts_->ClearList();
  for (int i = count - 1; i >= 0; --i) hosts_->AddString(vhosts->Host(i)->Name.c_str());
  if (current_ == nullptr) {
    implicit_->DeleteAllItems();
    workingAliases_.clear();
    workingCgi_.clear();
    cgiAliases_->Refill();
    aliases_->Refill();
    return;
  }
  // Maps the host index back to its row: with three hosts, index 2 selects row 0. Selecting from
  // code sends no selection notification, so the host's aliases are shown explicitly afterwards.
  hosts_->SetSelIndex(count - 1 - vhosts->IndexOf(current_));
  ShowHostAliases(*current_);
}

void httpOptAlias::ShowImplicitAliases(const std::string& userName, BYTE subHome, const std::string& root,
                                       const std::string& publicName) {
  implicit_->DeleteAllItems();
  // Joins with exactly one slash: "C:/www" or "C:/www/" with "public_html" both give
  // "C:/www/public_html".
  const std::string home = root + (root.ends_with('/') ? "" : "/") + publicName;
  // The rows hold references. The temporary made from "/" lives as long as the array because it is
  // bound in the array's own initializer. The second row is on for every host.
  const struct {
    const std::string& path;
    BYTE on;
    const std::string& folder;
  } rows[] = {{userName, subHome, home}, {"/", 1, root}};
  int at = 0;
  for (const auto& row : rows) {
    TListWindItem item(row.path.c_str());
    item.SetIndex(at);
    // State images are numbered from 1, as 0 means no image: 1 is the cleared box and 2 the set
    // one.
    item.SetStateImage(row.on ? 2 : 1);
    const int inserted = implicit_->InsertItem(item);
    implicit_->SetItemText(inserted, 1, row.folder.c_str());
    ++at;
  }
}

BYTE httpOptAlias::HtmBox() const { return IsDlgButtonChecked(kExtHtmBox) == BST_CHECKED ? 1 : 0; }

bool httpOptAlias::ListsDiffer() const {
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  return workingAliases_ != WorkingAliasList(s.AliasNames, s.AliasDirs, s.AliasEnabled, true) ||
         workingCgi_ != WorkingAliasList(s.CGIAliasNames, s.CGIAliasDirs, s.CGIAliasEnabled, false);
}

void ReplaceAliasLists(shell::Settings& s, const WorkingList& aliases, const WorkingList& cgiAliases) {
  std::vector<std::string> names, dirs, cgiNames, cgiDirs;
  std::vector<BYTE> enabled, cgiEnabled;
  for (const WorkingEntry& e : aliases) {
    names.push_back(StoredAliasName(e, true));
    dirs.push_back(e.texts.size() > 1 ? e.texts[1] : std::string());
    enabled.push_back(e.flags & 1 ? 1 : 0);
  }
  for (const WorkingEntry& e : cgiAliases) {
    // CGI alias names go into the settings bare, unlike the alias names above, to match how the
    // constructor and ListsDiffer read them.
    cgiNames.push_back(StoredAliasName(e, false));
    cgiDirs.push_back(e.texts.size() > 1 ? e.texts[1] : std::string());
    cgiEnabled.push_back(e.flags & 1 ? 1 : 0);
  }
  // Built before the lock is taken: a connection thread waits only for the swap.
  std::unique_lock lock(s.ListLock);
  // After the swaps the local vectors hold the old lists. The lock was declared after them, so it
  // is released before they are destroyed.
  s.AliasNames.swap(names);
  s.AliasDirs.swap(dirs);
  s.AliasEnabled.swap(enabled);
  s.AliasCount = static_cast<DWORD>(s.AliasNames.size());
  s.CGIAliasNames.swap(cgiNames);
  s.CGIAliasDirs.swap(cgiDirs);
  s.CGIAliasEnabled.swap(cgiEnabled);
  s.CGIAliasCount = static_cast<DWORD>(s.CGIAliasNames.size());
}

void httpOptAlias::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  shell::Settings& s = settings();
  const bool virtualHosts = s.UseVirtualHost != 0;
  const bool english = English();
  // The General page applies first: its box may just have turned virtual hosts off.
  const httpOptions* general = GeneralPageOf(*this);
  // Without a General page the current setting decides.
  const bool stillVirtual = general ? general->VirtualHostState() != 0 : virtualHosts;
  // The shown host is compared with the settings host it was copied from, which the server runs
  // with: edits kept in the working host by a change of host are applied too. A host added on the
  // Virtual Host page has none yet and reaches the settings with that page's Apply.
  httpOptVHost* vhosts = VHostPageOf(*this);
  shell::VHost* origin = virtualHosts && stillVirtual && current_ != nullptr && vhosts != nullptr
                             ? vhosts->Origin(current_)
                             : nullptr;
  // The lambda limits the shared lock to the comparison. The question below is then asked with no
  // lock held, so an open message box does not hold up a writer.
  const bool hostChanged = origin != nullptr && [&] {
    std::shared_lock lock(s.ListLock);
    return CompareHostAliases(*origin);
  }();
  if (hostChanged) {
    // Declining leaves everything unapplied, including a changed .htm switch, since the branches
    // below are not reached.
    if (!Ask(kChangingAliases.In(!english))) return;
    // The working host must receive the pane edits first, because ReplaceHostSettings copies from
    // it and not from the panes.
    StoreHostAliases(*current_);
    s.ExtAliasHTM = HtmBox();
    // This is the host's position in the settings, which numbers its registry key and can differ
    // from its position in the working list. It stays -1 when the host is no longer found, and
    // then neither memory nor registry is changed.
    int n = -1;
    {
      std::shared_lock lock(s.ListLock);
      for (std::size_t i = 0; i < s.VirtualHosts.size(); ++i) {
        if (s.VirtualHosts[i].get() == origin) n = static_cast<int>(i);
      }
    }
    if (n >= 0) {
      // The shared lock above has already been released: this call takes the same lock exclusive
      // and would otherwise wait for itself.
      ReplaceHostSettings(s, *origin, *current_);
      WriteHostAliases(n, *origin);
    }
  } else if (!virtualHosts && !s.VirtualHostSwitched && ListsDiffer()) {
    if (!Ask(kChangingAliases.In(!english))) return;
    ReplaceAliasLists(s, workingAliases_, workingCgi_);
    // Set before writing, because WriteRegistry takes the switch from the settings, not from the
    // box.
    s.ExtAliasHTM = HtmBox();
    WriteRegistry();
  } else if (HtmBox() != s.ExtAliasHTM) {
    if (!Ask(kChangingExtension.In(!english))) return;
    s.ExtAliasHTM = HtmBox();
    WriteRegistry();
  }
}

void httpOptAlias::WriteRegistry() {
  const shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  std::shared_lock lock(s.ListLock);
  const std::size_t aliases = s.AliasNames.size();
  const std::size_t cgi = s.CGIAliasNames.size();

  // Opens the key and clears its REG_SZ values when the stored count says there are some. Count
  // itself is a DWORD and survives until it is set anew. The result tells the caller whether the
  // key can be written.
  auto rewrite = [&](shell::RegKey& key, const char* path) {
    if (OpenPageKey(key, access, s.ProfileName, path) != ERROR_SUCCESS) return false;
    DWORD stored = 0;
    if (key.QueryDword("Count", stored) == ERROR_SUCCESS && stored > 0) DeleteValuesOfKind(key, REG_SZ);
    return true;
  };

  shell::RegKey alias;
  if (rewrite(alias, "Alias")) {
    alias.SetDword("Count", static_cast<DWORD>(aliases));
    for (std::size_t i = 0; i < aliases; ++i) alias.SetText(s.AliasNames[i].c_str(), s.AliasDirs[i]);
  }

  // The CGI aliases' paths stand in "name" (the last one), "name1" (the one before it)...
  shell::RegKey cgiAlias;
  const bool cgiOpen = rewrite(cgiAlias, "CGI\\Alias");
  if (cgiOpen) {
    cgiAlias.SetDword("Count", static_cast<DWORD>(cgi));
    for (std::size_t i = 0; i < cgi; ++i) {
      // With three CGI aliases, index 0 goes to "name2", index 1 to "name1" and index 2 to "name".
      const std::size_t k = cgi - 1 - i;
      cgiAlias.SetText(k == 0 ? "name" : ("name" + Decimal(k)).c_str(), s.CGIAliasNames[i]);
    }
  }

  // Their folders stand in Aliases under their paths.
  shell::RegKey folders;
  if (OpenPageKey(folders, access, s.ProfileName, "Aliases") == ERROR_SUCCESS) {
    DeleteValuesOfKind(folders, REG_SZ);
    for (std::size_t i = 0; i < cgi; ++i) folders.SetText(s.CGIAliasNames[i].c_str(), s.CGIAliasDirs[i]);
  }

  // Their switches: the first in the key's own value, the others under their index.
  if (cgiOpen) {
    // Written after the rewrite above, whose deletion takes REG_SZ values of this key, the unnamed
    // one included. Switches count forward while paths count backward: of three aliases, the first
    // has its path in "name2" and its switch in the unnamed value.
    for (std::size_t i = 0; i < cgi; ++i) {
      SetOnOff(cgiAlias, i == 0 ? "" : Decimal(i).c_str(), s.CGIAliasEnabled[i]);
    }
  }

  shell::RegKey ext;
  if (OpenPageKey(ext, access, s.ProfileName, "ExtAlias") == ERROR_SUCCESS) SetOnOff(ext, "HTM", s.ExtAliasHTM);
}

void httpOptAlias::WriteHostAliases(int n, const shell::VHost& host) const {
  const shell::Settings& s = settings();
  const std::string path = shell::ProfileKey(s.ProfileName) + "\\VirtualHost\\" + Decimal(static_cast<std::size_t>(n));
  // The host passed in is one the server runs with, so its lists are read under the shared lock.
  // The caller must not hold the lock exclusive.
  std::shared_lock lock(s.ListLock);
  // The keys are made when missing: the host's writer leaves no key for an empty list, and the
  // edits applied here must be found by the next start.
  auto write = [&](const char* sub, bool deleteByCount, DWORD count, const std::vector<std::string>& names,
                   const std::vector<std::string>& dirs) {
    shell::RegKey key;
    if (key.Create(path + sub, s.KeyAccess) != ERROR_SUCCESS) return;
    DWORD stored = 0;
    // The alias key is cleared only when its stored count is above zero, the CGI alias key
    // unconditionally.
    if (!deleteByCount || (key.QueryDword("Count", stored) == ERROR_SUCCESS && stored > 0)) {
      DeleteValuesOfKind(key, REG_SZ);
    }
    key.SetDword("Count", count);
    // Bounded by both the count and the names, and a name without a folder gets an empty one, so
    // uneven lists are never read past their end.
    for (DWORD i = 0; i < count && i < names.size(); ++i) {
      key.SetText(names[i].c_str(), i < dirs.size() ? dirs[i] : std::string());
    }
  };
  write("\\Alias", true, host.AliasCount, host.AliasNames, host.AliasDirs);
  write("\\CGIAlias", false, host.CGIAliasCount, host.CGIAliasNames, host.CGIAliasDirs);
  // The .htm switch belongs to the profile, not to the host, so it goes to the same key
  // WriteRegistry uses.
  shell::RegKey ext;
  if (OpenPageKey(ext, s.KeyAccess, s.ProfileName, "ExtAlias") == ERROR_SUCCESS) SetOnOff(ext, "HTM", s.ExtAliasHTM);
}

}  // namespace options_server
