// The Virtual Host page: its working hosts, its pane and entry dialog, its Apply and its writer.
#include "options/server/vhost_page.h"

#include <algorithm>
#include <mutex>

#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "platform/owl/edit.h"
#include "platform/win32/files.h"
#include "shell/http_app.h"
#include "shell/registry_key.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"
#include "shell/vhost.h"

namespace options_server {

using options::GetDlgNumber;
using options::GetDlgString;
using options::OpenPageKey;
using options::PaneColumn;
using options::SetOnOff;

namespace {

// Edits the virtual hosts on working copies and replaces the server's own hosts only on Apply. The
// pane changes the text rows in rows_, and Follow brings hosts_ into line with them, matching row
// and host by a hidden key, so the methods that read hosts_ for other pages call it first. Hosts
// without a row wait in added_, which keeps their addresses valid for pages still pointing at
// them. ApplyChanges compares the working hosts with the settings, then stops the server, swaps in
// fresh copies under ListLock, writes the registry and starts the server again.
const shell::LocalText kHostname("Hostname", "ホスト名");
const shell::LocalText kIpAddress("IP Address", "IP アドレス");
const shell::LocalText kPort("Port", "ポート");
const shell::LocalText kDocumentRoot("DocumentRoot", "ドキュメントルート");
const shell::LocalText kNotFound("Directory %s NOT Found", "ディレクトリ %s が見つかりません");
const shell::LocalText kChangingHosts("Changing VirtualHost(s) and restart server...",
                                      "仮想ホストを変更し、サーバを再起動します...");
const shell::LocalText kTurnOff("Turn off Virtual Host and restart server...",
                                "仮想ホストをやめ、サーバを再起動します...");

// The row's texts: name, address pattern, port, document root, then the host's key.
enum Column { kName, kAddress, kPortText, kRoot, kKey };

// Replaces the first "%s" as plain text, so a percent sign inside a path does no harm: "Directory
// %s NOT Found" with "/srv/100%" gives "Directory /srv/100% NOT Found".
std::string Formatted(const std::string& format, const std::string& text) {
  std::string out = format;
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, text);
  return out;
}

}  // namespace

// A path that is missing and one that names a plain file both fail. The page supplies the
// language, while `owner` is the window that shows the box, either the page or an open dialog.
bool DirectoryFoundOrSaid(OptionPage& page, TWindow& owner, const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  owner.MessageBox(Formatted(kNotFound.In(!page.English()), path).c_str(), nullptr, MB_OK | MB_ICONSTOP);
  return false;
}

// Null when no Virtual Host page is alive, since the cast of a null pointer is null; callers must
// test for it.
httpOptVHost* VHostPageOf(const OptionPage& page) { return dynamic_cast<httpOptVHost*>(page.App().VHostPage); }

// --- The entry dialog

VHostDialog::VHostDialog(httpOptVHost& page, WorkingEntry& entry)
    : EntryDialog(&page, kVHostEntry, page.English(), entry), page_(page) {}

void VHostDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  const WorkingEntry& entry = Entry();
  // An entry without texts marks a new host: its fields start empty and its use box ticked. The
  // `text` helper keeps the empty vector from being indexed.
  const bool adding = entry.texts.empty();
  auto text = [&](int column) { return adding ? std::string() : entry.texts[column]; };
  CheckDlgButton(kHostUse, adding || (entry.flags & 1) ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kHostName, text(kName).c_str());
  SetDlgItemText(kHostAddress, text(kAddress).c_str());
  SetDlgItemText(kHostPort, text(kPortText).c_str());
  SetDlgItemText(kHostRoot, text(kRoot).c_str());
  for (auto [id, limit] : {std::pair{kHostName, 1023}, {kHostAddress, 63}, {kHostRoot, 1023}}) {
    if (auto* edit = dynamic_cast<TEdit*>(GetDlgItem(id))) edit->LimitText(limit);
  }
}

// The entry is written only after the directory test, so a refused dialog leaves it unchanged.
bool VHostDialog::Accept(WorkingEntry& entry) {
  std::string name, address, root;
  GetDlgString(*this, kHostName, name);
  GetDlgString(*this, kHostAddress, address);
  GetDlgString(*this, kHostRoot, root);
  if (!DirectoryFoundOrSaid(page_, *this, root)) return false;
  int port = 0;
  GetDlgNumber(*this, kHostPort, port);
  const BYTE valid = IsDlgButtonChecked(kHostUse) == BST_CHECKED ? 1 : 0;
  // A host record keeps its name up to a ':'.
  name.erase(std::min(name.find(':'), name.size()));
  // An edited row keeps its key and so stays tied to its host. For a new one the key stays empty
  // until RunInput fills it in.
  const std::string key = entry.texts.size() > kKey ? entry.texts[kKey] : std::string();
  entry.texts = {name, address, std::to_string(static_cast<DWORD>(port)), root, key};
  entry.flags = valid;
  return true;
}

// --- The pane

VHostList::VHostList(httpOptVHost& page, WorkingList& entries)
    : ListPane(&page, kVHostPane, entries, PaneKind{kVHostAdd, kVHostEdit, kVHostDelete, 2001, 2002, 1, /*keepRows=*/1}),
      page_(page) {}

// Accept has left five texts, the last an empty key. NewHost makes the host and returns the key
// that ties this row to it. The port text came from std::to_string, so stoul can read it.
bool VHostList::RunInput(WorkingEntry& entry) {
  VHostDialog dialog(page_, entry);
  if (dialog.Execute() != IDOK) return false;
  entry.texts[kKey] = page_.NewHost(entry.texts[kName], entry.texts[kAddress],
                                    static_cast<DWORD>(std::stoul(entry.texts[kPortText])), entry.texts[kRoot],
                                    static_cast<BYTE>(entry.flags & 1));
  return true;
}

// Only the row changes here; the next Follow carries its texts over to the host.
bool VHostList::RunEdit(WorkingEntry& entry) {
  VHostDialog dialog(page_, entry);
  return dialog.Execute() == IDOK;
}

std::vector<std::string> VHostList::Cells(const WorkingEntry& entry) const {
  std::vector<std::string> cells = entry.texts;
  // kKey is 4, so this cuts the row to its four visible columns and hides the key.
  cells.resize(kKey);
  return cells;
}

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptVHost, OptionPage)
  EV_BN_CLICKED(kVHostAdd, CmAddHost),
  EV_BN_CLICKED(kVHostEdit, CmEditHost),
  EV_BN_CLICKED(kVHostDelete, CmDeleteHost),
  EV_BN_CLICKED(kVHostBox, CmVHostBox),
  EV_LVN_ITEMCHANGED(kVHostPane, EvHostListChanged),
END_RESPONSE_TABLE;

httpOptVHost::httpOptVHost(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), pane_(new VHostList(*this, rows_)) {
  App().VHostPage = this;
  const shell::Settings& s = settings();
  // The shared lock holds off a replacement of the list while its hosts are copied.
  std::shared_lock lock(s.ListLock);
  for (const auto& from : s.VirtualHosts) {
    // The key comes from a counter and not from the name, which can be edited or occur twice.
    // `from.get()` records which settings host the copy stands for.
    WorkingHost working{std::to_string(nextKey_++),
                        std::make_unique<shell::VHost>(from->Name, from->IPAddr, from->Port, from->DocRoot, from->Valid),
                        from.get()};
    from->CopySettingsTo(*working.host);
    // The row must be made before the move, which leaves working.host empty.
    rows_.push_back(EntryOf(working));
    hosts_.push_back(std::move(working));
  }
}

httpOptVHost::~httpOptVHost() {
  // The pointer is cleared only while it still names this page, so a page registered later is not
  // unhooked.
  if (App().VHostPage == this) App().VHostPage = nullptr;
}

WorkingEntry httpOptVHost::EntryOf(const WorkingHost& working) const {
  const shell::VHost& h = *working.host;
  return {{h.Name, h.IPAddr, std::to_string(h.Port), h.DocRoot, working.key}, h.Valid ? 1u : 0u};
}

void httpOptVHost::SetupWindow() {
  OptionPage::SetupWindow();
  CheckDlgButton(kVHostBox, settings().UseVirtualHost ? BST_CHECKED : BST_UNCHECKED);
  pane_->Prepare({{kHostname, 140}, {kIpAddress, 80}, {kPort, 40}, {kDocumentRoot, 180}}, English());
  // Set last, so that notices raised while the pane is being filled are ignored by
  // EvHostListChanged.
  filled_ = true;
}

std::string httpOptVHost::NewHost(const std::string& name, const std::string& address, DWORD port,
                                  const std::string& root, BYTE valid) {
  // Makes hosts_.back() the host of the pane's last row, whose further settings the new host
  // inherits.
  Follow();
  WorkingHost working{std::to_string(nextKey_++), std::make_unique<shell::VHost>(name, address, port, root, valid),
                      nullptr};
  if (!hosts_.empty()) {
    hosts_.back().host->CopySettingsTo(*working.host);
  } else {
    // No host to take them from: the main host's.
    const shell::Settings& s = settings();
    working.host->SetIndex(s.IndexDefault);
    working.host->SubHome = s.SubHome;
    working.host->SetUserDir(s.UserName, s.PublicName);
  }
  // Set once more after the copy, so the box in the dialog decides whatever the copied settings
  // brought along.
  working.host->Valid = valid;
  // The new host's row is not in rows_ yet, so it waits here; a Follow after the row has been
  // added moves it to hosts_.
  added_.push_back(std::move(working));
  return added_.back().key;
}

// Rebuilds hosts_ in row order. With hosts 0, 1, 2 and rows 2, 0 the result is 2, 0, and host 1
// goes to added_. Only the owning pointers move, so each host keeps its address and pointers held
// by other pages stay good.
void httpOptVHost::Follow() {
  std::vector<WorkingHost> ordered;
  for (const WorkingEntry& row : rows_) {
    if (row.texts.size() <= kKey) continue;
    auto take = [&](std::vector<WorkingHost>& from) {
      auto it = std::find_if(from.begin(), from.end(), [&](const WorkingHost& h) { return h.key == row.texts[kKey]; });
      if (it == from.end()) return false;
      ordered.push_back(std::move(*it));
      from.erase(it);
      return true;
    };
    // A row whose key is found in neither list is skipped, so `ordered` may be shorter than rows_.
    if (!take(hosts_) && !take(added_)) continue;
    shell::VHost& h = *ordered.back().host;
    h.Name = row.texts[kName];
    h.IPAddr = row.texts[kAddress];
    h.Port = static_cast<DWORD>(std::strtoul(row.texts[kPortText].c_str(), nullptr, 10));
    // PortText repeats the port as text and has to change together with Port.
    h.PortText = std::to_string(h.Port);
    h.DocRoot = row.texts[kRoot];
    h.Valid = (row.flags & 1) ? 1 : 0;
  }
  // Hosts whose rows were deleted are kept until the page goes, since the other pages may still
  // point at them until they are told of the change.
  for (WorkingHost& gone : hosts_) added_.push_back(std::move(gone));
  // Must come after the loop above, since the assignment destroys whatever is still in hosts_.
  hosts_ = std::move(ordered);
}

int httpOptVHost::HostCount() {
  Follow();
  return static_cast<int>(hosts_.size());
}

// Gives null for an index outside the list. The page keeps ownership of the host.
shell::VHost* httpOptVHost::Host(int index) {
  Follow();
  return index >= 0 && index < static_cast<int>(hosts_.size()) ? hosts_[index].host.get() : nullptr;
}

// Compares addresses, not names, so two hosts with equal texts stay distinct; -1 means that the
// host is not in the list.
int httpOptVHost::IndexOf(const shell::VHost* host) {
  Follow();
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    if (hosts_[i].host.get() == host) return static_cast<int>(i);
  }
  return -1;
}

// Null for an unknown host, and also for one added since the last Apply, which has no settings
// host yet.
shell::VHost* httpOptVHost::Origin(const shell::VHost* host) {
  const int i = IndexOf(host);
  return i < 0 ? nullptr : hosts_[i].origin;
}

void httpOptVHost::EvHostListChanged() {
  if (!filled_) return;
  // The viewers may ask for the hosts as soon as they are told, so the list is brought up to date
  // first.
  Follow();
  for (TPropertyPage* page : {App().GeneralPage, App().AliasPage}) {
    // A page that is not open is null, and the cast passes over it as it does over a page that is
    // no viewer.
    if (auto* viewer = dynamic_cast<HostListViewer*>(page)) viewer->HostListChanged();
  }
}

// The page object may exist before its window does; without a handle there is no box to clear.
void httpOptVHost::ClearVHostBox() {
  if (GetHandle()) CheckDlgButton(kVHostBox, BST_UNCHECKED);
}

// Expects hosts_ to match the rows already. The settings receive copies, so later edits on the
// page do not reach the running server before the next Apply.
void httpOptVHost::ReplaceSettingsHosts() {
  shell::Settings& s = settings();
  std::vector<std::unique_ptr<shell::VHost>> fresh;
  for (const WorkingHost& working : hosts_) {
    const shell::VHost& h = *working.host;
    auto copy = std::make_unique<shell::VHost>(h.Name, h.IPAddr, h.Port, h.DocRoot, h.Valid);
    h.CopySettingsTo(*copy);
    fresh.push_back(std::move(copy));
  }
  {
    // The server is stopped; a connection thread still finishing reads the hosts under the lock.
    std::unique_lock lock(s.ListLock);
    // After the swap `fresh` holds the old hosts. They are destroyed when the function returns,
    // after the lock is released and the origins below point at the new ones.
    s.VirtualHosts.swap(fresh);
    s.VirtualHostCount = static_cast<DWORD>(s.VirtualHosts.size());
  }
  // The working hosts now stand for the new settings hosts.
  for (std::size_t i = 0; i < hosts_.size(); ++i) hosts_[i].origin = s.VirtualHosts[i].get();
}

void httpOptVHost::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  shell::Settings& s = settings();
  const BYTE box = IsDlgButtonChecked(kVHostBox) == BST_CHECKED ? 1 : 0;
  Follow();
  // A different count is a change without a test of the roots; otherwise every changed host's
  // document root must exist.
  bool changed = false;
  {
    // The shared lock must end with this block, because ReplaceSettingsHosts takes the same lock
    // exclusively on this thread.
    std::shared_lock lock(s.ListLock);
    if (hosts_.size() != s.VirtualHosts.size()) {
      changed = true;
    } else {
      for (std::size_t i = 0; i < hosts_.size(); ++i) {
        const shell::VHost& working = *hosts_[i].host;
        // Hosts are compared position by position, so two different hosts that swapped places
        // count as changed.
        if (!working.Differs(*s.VirtualHosts[i])) continue;
        if (!DirectoryFoundOrSaid(*this, *this, working.DocRoot)) return;
        changed = true;
      }
    }
  }
  if (changed) {
    if (!Ask(kChangingHosts.In(!English()))) return;
    StopServer();
    ReplaceSettingsHosts();
    // The switch is stored along with the hosts, so the branch below handles only a change of the
    // box alone.
    s.UseVirtualHost = box;
    WriteRegistry();
    rows_.clear();
    // The rows are rebuilt from the working hosts with the same keys, so later calls of Follow
    // still match them.
    for (const WorkingHost& working : hosts_) rows_.push_back(EntryOf(working));
    pane_->Refill();
    StartServer();
  } else if (box != s.UseVirtualHost) {
    if (!Ask(kTurnOff.In(!English()))) return;
    StopServer();
    s.UseVirtualHost = box;
    WriteRegistry();
    // This path starts no server itself: 0 asks for a fresh application once the message loop has
    // ended.
    App().ExitAfterRun = 0;
    PostQuitMessage(-1);
  }
}

// Writes the hosts under the numbers 0 to count - 1 and clears what an earlier, longer list left.
// With two hosts now and four before, 0 and 1 are written, 2 and 3 deleted, and the loop ends at
// 4.
void httpOptVHost::WriteRegistry() {
  const shell::Settings& s = settings();
  {
    shell::RegKey key;
    if (OpenPageKey(key, s.KeyAccess, s.ProfileName, "VirtualHost") != ERROR_SUCCESS) return;
    SetOnOff(key, "UseVirtualHost", s.UseVirtualHost);
    key.SetDword("Count", s.VirtualHostCount);
  }
  std::shared_lock lock(s.ListLock);
  const int count = static_cast<int>(s.VirtualHosts.size());
  for (int i = 0; i < count; ++i) s.VirtualHosts[i]->WriteRegistry(s.ProfileName, i, s.KeyAccess);
  // Hosts beyond the new end are removed with their lists.
  const std::string hosts = shell::ProfileKey(s.ProfileName) + "\\VirtualHost\\";
  for (int n = count;; ++n) {
    const std::string path = hosts + std::to_string(n);
    {
      shell::RegKey stale;
      // The first number without a key ends the clean-up, which relies on the keys being numbered
      // without gaps. The block closes the key before it is deleted.
      if (stale.Open(path, s.KeyAccess) != ERROR_SUCCESS) break;
    }
    // The two lists go before their parent, since the Win32 RegDeleteKey refuses a key that still
    // has subkeys.
    shell::DeleteRegKey(path + "\\CGIAlias", s.KeyAccess);
    shell::DeleteRegKey(path + "\\Alias", s.KeyAccess);
    shell::DeleteRegKey(path, s.KeyAccess);
  }
}

}  // namespace options_server
