// httpNegotiation: the Content Negotiation page. It edits the negotiation and gzip switches, the
// URL paths under which negotiation applies (each with its flag word: 1 used, 2 language, 4 type,
// 8 encoding, 0x10 RFC) and the language, type and encoding tables that map extensions to
// tokens, each with at most one default entry. Every accepted change restarts the server: the
// tables are replaced between the stop (which waits, with a bound, for the connection threads)
// and the start.
//
// Working entries: a path is {URL path} with its flag word; a token is {token without its mark,
// extension list} with flag 1 when it is the table's default, and its stored name is '*' or ' '
// followed by the token.
#pragma once

#include <string>
#include <vector>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"

namespace shell {
struct Settings;
}  // namespace shell

namespace options_server {

using options::EntryDialog;
using options::ListPane;
using options::OptionPage;
using options::WorkingEntry;
using options::WorkingList;

enum NegotiationIds {
  kNegotiationPage = 1500, kPathEntry = 4001, kTokenEntry = 4101,
  kNegotiationUseBox = 101, kGzipBox = 110,
  kPathPane = 103, kPathAdd = 105, kPathEdit = 107, kPathDelete = 108,
  kLanguagePane = 102, kLanguageAdd = 104, kLanguageEdit = 106, kLanguageDelete = 109,
  kTypePane = 120, kTypeAdd = 112, kTypeEdit = 113, kTypeDelete = 114,
  kEncodingPane = 121, kEncodingAdd = 117, kEncodingEdit = 118, kEncodingDelete = 119,
  // The path dialog.
  kPathUse = 101, kPathText = 102, kPathLanguage = 103, kPathType = 120, kPathEncoding = 121, kPathRfc = 108,
  // The token dialog.
  kTokenLabel = 101, kTokenText = 102, kTokenExtensions = 104, kTokenDefault = 105,
};

// A path row's flag bits.
inline constexpr DWORD kPathUsed = 1, kPathLang = 2, kPathTypeBit = 4, kPathEnc = 8, kPathRfcBit = 0x10;

// InputNegotiation and EditNegotiation of a path.
class PathDialog : public EntryDialog {
 public:
  PathDialog(TWindow* pane, bool english, WorkingEntry& entry) : EntryDialog(pane, kPathEntry, english, entry) {}
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;
};

// InputNegotiation and EditNegotiation of a language, type or encoding; `pane` tells which.
class TokenDialog : public EntryDialog {
 public:
  TokenDialog(TWindow* pane, int paneId, bool english, WorkingEntry& entry)
      : EntryDialog(pane, kTokenEntry, english, entry), paneId_(paneId) {}
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;

 private:
  int paneId_;
};

// NegotiationList: one pane of the page; its control id tells its table.
class NegotiationList : public ListPane {
 public:
  NegotiationList(TWindow* page, int id, WorkingList& entries);
  bool IsPathPane() const { return GetId() == kPathPane; }

 protected:
  bool RunInput(WorkingEntry& entry) override;
  bool RunEdit(WorkingEntry& entry) override;
  std::vector<std::string> Cells(const WorkingEntry& entry) const override;
  // A token row's box makes its entry the default (the default's own box changes nothing).
  void FlipBox(int row) override;

 private:
  bool Run(WorkingEntry& entry, int editing);
  // Makes entry `index` the only default, clearing the box of the one that was.
  void MakeDefault(int index);
};

class httpNegotiation : public OptionPage {
 public:
  httpNegotiation(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  // The twelve buttons.
  void CmAddPath() { paths_->Add(); }
  void CmEditPath() { paths_->Edit(); }
  void CmDeletePath() { paths_->Delete(); }
  void CmAddLanguage() { languages_->Add(); }
  void CmEditLanguage() { languages_->Edit(); }
  void CmDeleteLanguage() { languages_->Delete(); }
  void CmAddType() { types_->Add(); }
  void CmEditType() { types_->Edit(); }
  void CmDeleteType() { types_->Delete(); }
  void CmAddEncoding() { encodings_->Add(); }
  void CmEditEncoding() { encodings_->Edit(); }
  void CmDeleteEncoding() { encodings_->Delete(); }
  void EvChanged() { SetChanged(); }

  const WorkingList& WorkingPaths() const { return workingPaths_; }
  const WorkingList& WorkingTypes() const { return workingTypes_; }

  DECLARE_RESPONSE_TABLE(httpNegotiation);

 private:
  bool ListsDiffer() const;

  NegotiationList* paths_;
  NegotiationList* languages_;
  NegotiationList* types_;
  NegotiationList* encodings_;
  WorkingList workingPaths_, workingLanguages_, workingTypes_, workingEncodings_;
};

// The working entries of a token table (names with their marks) and the names they store.
WorkingList WorkingTokenList(const std::vector<std::string>& names, const std::vector<std::string>& extensions);
std::string StoredTokenName(const WorkingEntry& entry);

}  // namespace options_server
