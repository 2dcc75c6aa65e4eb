// httpOptAlias: the Aliases page. It edits the aliases (a URL prefix mapped to a folder) and the
// CGI aliases (a URL path whose files run as CGI programs), each with its switch, and the .htm
// switch, and shows the two aliases every host has (the user-home prefix and "/"). Its Apply never
// stops the server: the settings' lists are replaced under their lock, so the next request maps
// with the new ones, and the registry is rewritten.
//
// The working lists hold one entry per alias: texts {URL path without the state character,
// folder}, flag 1 when the alias is on. The state character ' ' or '#' is made from the flag
// whenever an entry reaches the settings or the registry, so the two always agree.
//
// With virtual hosts on, the lists belong to each host: the page edits one host of the Virtual Host
// page's working list at a time, chosen in the host combo (the edits are kept in that host when
// another is chosen or the list changes), and its Apply stores the shown host into the settings
// host it was copied from, under the lock, while the server runs. A host added on the Virtual Host
// page and not yet applied is left to that page's Apply. Without any host the panes stay empty and
// only the .htm switch applies.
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

// (The framework's names come with vhost_page.h.)
enum AliasIds {
  kAliasPage = 1110, kAliasEntry = 3301,
  kHostCombo = 115, kAliasPane = 101, kAliasAdd = 102, kAliasEdit = 103, kAliasDelete = 104,
  kImplicitPane = 105, kExtHtmBox = 108, kCgiPane = 109, kCgiAdd = 110, kCgiEdit = 111, kCgiDelete = 112,
  kEntryPath = 101, kEntryFolder = 102, kEntryUse = 103, kEntryBrowse = 104,
};

// The entry dialog of an alias and of a CGI alias (InputAlias, EditAlias, InputCAlias,
// EditCAlias share it).
class AliasDialog : public EntryDialog {
 public:
  AliasDialog(TWindow* parent, bool english, WorkingEntry& entry) : EntryDialog(parent, kAliasEntry, english, entry) {}
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;
};

// AliasList and AliasCgiList: the two edited panes.
class AliasList : public ListPane {
 public:
  AliasList(TWindow* page, int id, WorkingList& entries, PaneKind kind) : ListPane(page, id, entries, kind) {}

 protected:
  bool RunInput(WorkingEntry& entry) override;
  bool RunEdit(WorkingEntry& entry) override;

 private:
  bool Run(WorkingEntry& entry);
};

// AliasGeneralList: the implicit aliases, read only; left presses do nothing.
class AliasGeneralList : public TListWindow {
 public:
  AliasGeneralList(TWindow* page, int id) : TListWindow(page, id) {}
  void EvLButtonDown(UINT, const TPoint&) {}
  DECLARE_RESPONSE_TABLE(AliasGeneralList);
};

class httpOptAlias : public OptionPage, public HostListViewer {
 public:
  httpOptAlias(TPropertySheet* sheet, int resource);
  ~httpOptAlias() override;

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  void CmAddAlias() { aliases_->Add(); }
  void CmEditAlias() { aliases_->Edit(); }
  void CmDeleteAlias() { aliases_->Delete(); }
  void CmAddCgiAlias() { cgiAliases_->Add(); }
  void CmEditCgiAlias() { cgiAliases_->Edit(); }
  void CmDeleteCgiAlias() { cgiAliases_->Delete(); }
  void EvListChanged() { SetChanged(); }
  void CmHostSelected();
  void HostListChanged() override;

  // One host's lists in the panes and the working lists, and back; true when they differ.
  void ShowHostAliases(const shell::VHost& host);
  void StoreHostAliases(shell::VHost& host) const;
  bool CompareHostAliases(const shell::VHost& host) const;
  // Writes host n's lists (their keys made when missing) and the .htm switch.
  void WriteHostAliases(int n, const shell::VHost& host) const;
  shell::VHost* CurrentHost() const { return current_; }

  const WorkingList& WorkingAliases() const { return workingAliases_; }
  const WorkingList& WorkingCgiAliases() const { return workingCgi_; }

  DECLARE_RESPONSE_TABLE(httpOptAlias);

 private:
  void ShowImplicitAliases(const std::string& userName, BYTE subHome, const std::string& root,
                           const std::string& publicName);
  bool ListsDiffer() const;
  BYTE HtmBox() const;

  TComboBox* hosts_;
  AliasList* aliases_;
  AliasList* cgiAliases_;
  AliasGeneralList* implicit_;
  WorkingList workingAliases_;
  WorkingList workingCgi_;
  shell::VHost* current_ = nullptr;
};

// The working entries of a settings list: names with a state character (aliases) or bare
// (CGI aliases), their folders and their switches.
WorkingList WorkingAliasList(const std::vector<std::string>& names, const std::vector<std::string>& dirs,
                             const std::vector<BYTE>& enabled, bool namesHaveState);
// Replaces the settings' alias and CGI alias lists with these working lists. The new lists are
// built first and swapped in under the settings' ListLock held exclusive, so a request that maps
// a URL meanwhile sees the old lists or the new ones whole.
void ReplaceAliasLists(shell::Settings& settings, const WorkingList& aliases, const WorkingList& cgiAliases);
// Copies what a working host holds beyond its name, address, port and root (CopySettingsTo) into
// a settings host the server runs with: the copy is made first and swapped in under the settings'
// ListLock held exclusive, so a request sees the old host or the new one whole.
void ReplaceHostSettings(shell::Settings& settings, shell::VHost& running, const shell::VHost& from);
// The host record's form of a working list: names behind their state character, folders, switches.
void StoreWorkingList(const WorkingList& list, DWORD& count, std::vector<std::string>& names,
                      std::vector<std::string>& dirs, std::vector<BYTE>& enabled);
// The name an entry is stored under: the URL path, behind the state character when asked.
std::string StoredAliasName(const WorkingEntry& entry, bool withState);

}  // namespace options_server
