// httpOptMime: the File Types page. It edits the types of the seven fixed extension groups, the
// type sent when nothing else matches, the list of further extension lists with their types, and
// the switch that lets the server also ask the system's own table of types. Its Apply never stops
// the server: the new lists are built first and swapped into the settings under their ListLock,
// so a request that looks up a type meanwhile sees the old lists or the new ones whole.
//
// The working list holds one entry per extension list: texts {extension list ("dxr, dir, dcr"),
// type}, no flags.
#pragma once

#include <array>
#include <string>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"
#include "shell/settings.h"

namespace options_server {

using options::EntryDialog;
using options::ListPane;
using options::OptionPage;
using options::WorkingEntry;
using options::WorkingList;

enum MimeIds {
  kMimePage = 1120, kMimeEntry = 3701,
  kMimeHtml = 101, kMimePane = 102, kMimeAdd = 103, kMimeEdit = 104, kMimeDelete = 105,
  kMimeSystemTypes = 106, kMimeDefault = 107,
  kMimeText = 122, kMimeShtml = 123, kMimeGif = 124, kMimeJpeg = 125, kMimeMap = 126, kMimeClass = 127,
  kMimeEntryExtensions = 101, kMimeEntryType = 102,
};

// The type edits of the seven fixed groups, in the groups' order.
inline constexpr std::array<int, shell::kMimeDefTypeRows> kMimeFixedEdits = {
    kMimeHtml, kMimeText, kMimeShtml, kMimeGif, kMimeJpeg, kMimeMap, kMimeClass};
// The longest type a fixed group or the default takes.
inline constexpr int kMimeTypeMax = 63;

// InputMime and EditMime: the extension list and its type, taken as typed.
class MimeDialog : public EntryDialog {
 public:
  MimeDialog(TWindow* parent, bool english, WorkingEntry& entry) : EntryDialog(parent, kMimeEntry, english, entry) {}
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;
};

// MimeList: the pane of extension lists; once it holds a row it keeps at least one.
class MimeList : public ListPane {
 public:
  MimeList(TWindow* page, WorkingList& entries);

 protected:
  bool RunInput(WorkingEntry& entry) override { return Run(entry); }
  bool RunEdit(WorkingEntry& entry) override { return Run(entry); }

 private:
  bool Run(WorkingEntry& entry);
};

class httpOptMime : public OptionPage {
 public:
  httpOptMime(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  void CmAddMime() { list_->Add(); }
  void CmEditMime() { list_->Edit(); }
  void CmDeleteMime() { list_->Delete(); }
  void EvChanged() { SetChanged(); }

  const WorkingList& WorkingTypes() const { return working_; }

  DECLARE_RESPONSE_TABLE(httpOptMime);

 private:
  // An edit's text, cut to the longest type.
  std::string TypeEdit(int id) const;

  MimeList* list_;
  WorkingList working_;
};

// The working entries of the settings' extension list (read under ListLock by the caller).
WorkingList WorkingMimeList(const shell::Settings& settings);
// Replaces the fixed types, the default type and the extension list of the running settings:
// the new lists are built before ListLock is taken exclusive for the swap.
void ReplaceMimeLists(shell::Settings& settings, const std::array<std::string, shell::kMimeDefTypeRows>& fixed,
                      const std::string& defaultType, const WorkingList& list);

}  // namespace options_server
