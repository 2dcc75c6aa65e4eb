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
// With virtual hosts on, the lists belong to each host and are edited on the Virtual Host page's
// working hosts; until a host is shown the panes stay empty and only the .htm switch applies.
#pragma once

#include <string>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"

class TComboBox;
namespace shell {
struct Settings;
}  // namespace shell

namespace options_server {

using options::EntryDialog;
using options::ListPane;
using options::OptionPage;
using options::PaneKind;
using options::WorkingEntry;
using options::WorkingList;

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

class httpOptAlias : public OptionPage {
 public:
  httpOptAlias(TPropertySheet* sheet, int resource);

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
  int currentHost_ = -1;
};

// The working entries of a settings list: names with a state character (aliases) or bare
// (CGI aliases), their folders and their switches.
WorkingList WorkingAliasList(const std::vector<std::string>& names, const std::vector<std::string>& dirs,
                             const std::vector<BYTE>& enabled, bool namesHaveState);
// Replaces the settings' alias and CGI alias lists with these working lists. The new lists are
// built first and swapped in under the settings' ListLock held exclusive, so a request that maps
// a URL meanwhile sees the old lists or the new ones whole.
void ReplaceAliasLists(shell::Settings& settings, const WorkingList& aliases, const WorkingList& cgiAliases);
// The name an entry is stored under: the URL path, behind the state character when asked.
std::string StoredAliasName(const WorkingEntry& entry, bool withState);

}  // namespace options_server
