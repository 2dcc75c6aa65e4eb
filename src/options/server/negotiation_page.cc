// The Content Negotiation page: its panes with the one-default rule, its two entry dialogs, its
// Apply (always a restart) and its registry writer.
#include "options/server/negotiation_page.h"

#include <mutex>

#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "shell/local_text.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_server {

using options::DeleteValuesOfKind;
using options::GetDlgString;
using options::OpenPageKey;
using options::PaneColumn;
using options::PaneKind;
using options::SetOnOff;
namespace {

// Keeps four working lists, one of paths with option bits and three of tokens with their
// extensions, between the panes and the running settings. The settings mark a default token by a
// leading '*' and others by a blank, while a working entry holds the bare name and a flag;
// WorkingTokenList and StoredTokenName convert between the two. Edits stay in the working lists
// until ApplyChanges asks, stops the server, swaps new arrays in under ListLock, writes the
// registry and starts the server. WriteRegistry takes that lock shared, so the swap's lock must
// end first.
const shell::LocalText kPathHeading("Path", "ﾊﾟｽ");
const shell::LocalText kLangHeading("Lang", "言語");
const shell::LocalText kTypeColumnHeading("Type", "ﾀｲﾌﾟ");
const shell::LocalText kEncHeading("Enc", "ｴﾝｺｰﾄﾞ");
const shell::LocalText kRfcHeading("RFC", "RFC");
const shell::LocalText kExtensionHeading("Extension", "拡張子");
const shell::LocalText kLanguageLabel("Language", "言語");
const shell::LocalText kTypeLabel("Type", "タイプ");
const shell::LocalText kEncodingLabel("Encoding", "ｴﾝｺｰﾃﾞｨﾝｸﾞ");
// WithOnOff fills the %s, so the text of each language needs one; without it the question wouldn't
// name the new state.
const shell::LocalText kSetNegotiation("Set Content Negotation %s, and restart server...",
                                       "コンテントネゴシエーションを %s にしてサーバを再起動します...");
const shell::LocalText kSetGzip("Set Gzip-Encoding %s, and restart server...",
                                "Gzip エンコーディングを %s にしてサーバを再起動します...");
const shell::LocalText kChangePaths("Change path settings, and restart server", "設定を変更してサーバを再起動します");

// Has this meaning in the three token lists only. Path entries use the same flags field for their
// own bits, so Run and FlipBox check for the path pane before they touch it.
constexpr DWORD kDefaultFlag = 1;

BYTE Checked(const TWindow& w, int id) { return w.IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; }

// Replaces the first %s directly instead of formatting: "Set Gzip-Encoding %s, and" with on = 1
// becomes "Set Gzip-Encoding On, and". A text without %s comes back unchanged.
std::string WithOnOff(const char* format, BYTE on) {
  std::string text = format;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, on ? "On" : "Off");
  return text;
}

// Pairs up to the shorter array, and takes the flags over bit for bit so that ListsDiffer also
// notices a change of a single box.
WorkingList WorkingPathList(const shell::Settings& s) {
  WorkingList list;
  const std::size_t count = std::min(s.NegotiationPaths.size(), s.NegotiationPathFlags.size());
  for (std::size_t i = 0; i < count; ++i) list.push_back({{s.NegotiationPaths[i]}, s.NegotiationPathFlags[i]});
  return list;
}

// The reverse of WorkingTokenList. Both outputs are emptied and then grow together, so they end
// with equal lengths and WriteRegistry can use one index for both.
void SplitTokens(const WorkingList& list, std::vector<std::string>& names, std::vector<std::string>& extensions) {
  names.clear();
  extensions.clear();
  for (const WorkingEntry& e : list) {
    names.push_back(StoredTokenName(e));
    extensions.push_back(e.texts.size() > 1 ? e.texts[1] : std::string());
  }
}

}  // namespace

// Expects every non-empty name to start with its marker, since the first character is cut off
// whatever it is.
WorkingList WorkingTokenList(const std::vector<std::string>& names, const std::vector<std::string>& extensions) {
  WorkingList list;
  const std::size_t count = std::min(names.size(), extensions.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = names[i];
    // "*en" gives the text "en" with the default flag, " ja" gives "ja" with flags 0. An empty
    // name has no marker to cut and stays empty.
    list.push_back({{name.empty() ? name : name.substr(1), extensions[i]}, !name.empty() && name[0] == '*' ? kDefaultFlag : 0});
  }
  return list;
}

// Puts the marker back: "en" with the default flag gives "*en", "ja" without it gives " ja". An
// entry without texts gives the marker alone.
std::string StoredTokenName(const WorkingEntry& entry) {
  return std::string(1, (entry.flags & kDefaultFlag) ? '*' : ' ') + (entry.texts.empty() ? "" : entry.texts[0]);
}

// --- The dialogs

void PathDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  const WorkingEntry& e = Entry();
  // A new entry has no texts at all. An existing entry with an empty path still has one text, so
  // it is shown with its own flags.
  const bool adding = e.texts.empty();
  // A new path starts as used, with language and type negotiation on and the encoding and RFC
  // boxes clear.
  const DWORD flags = adding ? (kPathUsed | kPathLang | kPathTypeBit) : e.flags;
  CheckDlgButton(kPathUse, flags & kPathUsed ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kPathText, adding ? "" : e.texts[0].c_str());
  CheckDlgButton(kPathLanguage, flags & kPathLang ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kPathType, flags & kPathTypeBit ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kPathEncoding, flags & kPathEnc ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kPathRfc, flags & kPathRfcBit ? BST_CHECKED : BST_UNCHECKED);
}

bool PathDialog::Accept(WorkingEntry& entry) {
  std::string path;
  GetDlgString(*this, kPathText, path);
  entry.texts = {path};
  // Rebuilt from the five boxes rather than merged, so clearing a box clears its bit; a bit
  // outside these five doesn't survive an edit.
  entry.flags = (Checked(*this, kPathUse) ? kPathUsed : 0) | (Checked(*this, kPathLanguage) ? kPathLang : 0) |
                (Checked(*this, kPathType) ? kPathTypeBit : 0) | (Checked(*this, kPathEncoding) ? kPathEnc : 0) |
                (Checked(*this, kPathRfc) ? kPathRfcBit : 0);
  return true;
}

void TokenDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  // Run passes the pane as this dialog's parent, so the page is one level further up. If no page
  // is found there, the label falls back to English.
  const auto* page = GetParent() ? dynamic_cast<const OptionPage*>(GetParent()->GetParent()) : nullptr;
  const bool japanese = page != nullptr && !page->English();
  const shell::LocalText& label = paneId_ == kLanguagePane ? kLanguageLabel : paneId_ == kTypePane ? kTypeLabel : kEncodingLabel;
  SetDlgItemText(kTokenLabel, label.In(japanese));
  const WorkingEntry& e = Entry();
  SetDlgItemText(kTokenText, e.texts.empty() ? "" : e.texts[0].c_str());
  SetDlgItemText(kTokenExtensions, e.texts.size() > 1 ? e.texts[1].c_str() : "");
  const bool isDefault = (e.flags & kDefaultFlag) != 0;
  CheckDlgButton(kTokenDefault, isDefault ? BST_CHECKED : BST_UNCHECKED);
  // The default stops being it only when another entry becomes the default.
  if (isDefault) GetDlgItem(kTokenDefault)->EnableWindow(false);
}

bool TokenDialog::Accept(WorkingEntry& entry) {
  std::string token, extensions;
  GetDlgString(*this, kTokenText, token);
  GetDlgString(*this, kTokenExtensions, extensions);
  entry.texts = {token, extensions};
  // A disabled box still reports its check mark, so editing the default entry gives the flag back
  // and the list keeps its default.
  entry.flags = Checked(*this, kTokenDefault) ? kDefaultFlag : 0;
  return true;
}

// --- The panes

NegotiationList::NegotiationList(TWindow* page, int id, WorkingList& entries)
    : ListPane(page, id, entries,
               id == kPathPane ? PaneKind{kPathAdd, kPathEdit, kPathDelete, 2001, 2002}
               : id == kLanguagePane ? PaneKind{kLanguageAdd, kLanguageEdit, kLanguageDelete, 2005, 2006}
               : id == kTypePane ? PaneKind{kTypeAdd, kTypeEdit, kTypeDelete, 2005, 2006}
                                 : PaneKind{kEncodingAdd, kEncodingEdit, kEncodingDelete, 2005, 2006}) {}

// A token entry's texts are its two columns as they stand. A path entry needs its bits spelled out
// as cells.
std::vector<std::string> NegotiationList::Cells(const WorkingEntry& entry) const {
  if (!IsPathPane()) return entry.texts;
  std::vector<std::string> cells = {entry.texts.empty() ? "" : entry.texts[0]};
  // The order has to match the Lang, Type, Enc and RFC columns that SetupWindow prepares. The
  // kPathUsed bit gets no cell.
  for (DWORD bit : {kPathLang, kPathTypeBit, kPathEnc, kPathRfcBit}) cells.push_back(entry.flags & bit ? "v" : " ");
  return cells;
}

// Runs the dialog that suits the pane, and after an OK moves the default mark if the entry now
// carries it. The argument editing is the entry's index in the list, or -1 for a new one; a
// cancelled dialog returns before any other entry is touched.
bool NegotiationList::Run(WorkingEntry& entry, int editing) {
  const bool english = dynamic_cast<OptionPage&>(*GetParent()).English();
  int result;
  if (IsPathPane()) {
    PathDialog dialog(this, english, entry);
    result = dialog.Execute();
  } else {
    TokenDialog dialog(this, GetId(), english, entry);
    result = dialog.Execute();
  }
  if (result != IDOK) return false;
  if (!IsPathPane() && (entry.flags & kDefaultFlag)) {
    // The entry that was the default loses it; the new or edited entry is not in a row yet.
    WorkingList& entries = Entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
      // The edited entry's own old flag is left alone, as the caller receives its new state
      // through entry. With -1 no index matches, so a new default clears the mark wherever it is
      // found.
      if (i == editing || !(entries[i].flags & kDefaultFlag)) continue;
      entries[i].flags &= ~kDefaultFlag;
      // Rows run opposite to entries: with three rows, entry 0 is in row 2 and entry 2 in row 0.
      RefreshRow(GetItemCount() - 1 - i);
    }
  }
  return true;
}

bool NegotiationList::RunInput(WorkingEntry& entry) { return Run(entry, -1); }

bool NegotiationList::RunEdit(WorkingEntry& entry) { return Run(entry, EntryOfRow(SelectedRow())); }

// Gives the mark to one entry and takes it from the others in a single pass. An index that matches
// no entry would leave the list without a default.
void NegotiationList::MakeDefault(int index) {
  WorkingList& entries = Entries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const bool was = (entries[i].flags & kDefaultFlag) != 0;
    const bool becomes = i == index;
    // Skips entries whose state stays the same, so with one default before, moving it redraws two
    // rows.
    if (was == becomes) continue;
    entries[i].flags = becomes ? (entries[i].flags | kDefaultFlag) : (entries[i].flags & ~kDefaultFlag);
    RefreshRow(GetItemCount() - 1 - i);
  }
}

void NegotiationList::FlipBox(int row) {
  if (IsPathPane()) {
    ListPane::FlipBox(row);
    return;
  }
  const int index = EntryOfRow(row);
  // A click on the current default does nothing. Clearing it here would leave the list with no
  // default, so the mark moves only by choosing another entry.
  if (Entries()[static_cast<std::size_t>(index)].flags & kDefaultFlag) return;
  MakeDefault(index);
}

// --- The page

DEFINE_RESPONSE_TABLE1(httpNegotiation, OptionPage)
  EV_BN_CLICKED(kPathAdd, CmAddPath),
  EV_BN_CLICKED(kPathEdit, CmEditPath),
  EV_BN_CLICKED(kPathDelete, CmDeletePath),
  EV_BN_CLICKED(kLanguageAdd, CmAddLanguage),
  EV_BN_CLICKED(kLanguageEdit, CmEditLanguage),
  EV_BN_CLICKED(kLanguageDelete, CmDeleteLanguage),
  EV_BN_CLICKED(kTypeAdd, CmAddType),
  EV_BN_CLICKED(kTypeEdit, CmEditType),
  EV_BN_CLICKED(kTypeDelete, CmDeleteType),
  EV_BN_CLICKED(kEncodingAdd, CmAddEncoding),
  EV_BN_CLICKED(kEncodingEdit, CmEditEncoding),
  EV_BN_CLICKED(kEncodingDelete, CmDeleteEncoding),
  EV_BN_CLICKED(kNegotiationUseBox, EvChanged),
  EV_BN_CLICKED(kGzipBox, EvChanged),
  EV_LVN_ITEMCHANGED(kPathPane, EvChanged),
  EV_LVN_ITEMCHANGED(kLanguagePane, EvChanged),
  EV_LVN_ITEMCHANGED(kTypePane, EvChanged),
  EV_LVN_ITEMCHANGED(kEncodingPane, EvChanged),
END_RESPONSE_TABLE;

httpNegotiation::httpNegotiation(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource),
      paths_(new NegotiationList(this, kPathPane, workingPaths_)),
      languages_(new NegotiationList(this, kLanguagePane, workingLanguages_)),
      types_(new NegotiationList(this, kTypePane, workingTypes_)),
      encodings_(new NegotiationList(this, kEncodingPane, workingEncodings_)) {
  // The panes were given references to these lists, so filling them here, under one lock for all
  // four, also gives the panes their entries.
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  workingPaths_ = WorkingPathList(s);
  workingLanguages_ = WorkingTokenList(s.LangNames, s.LangExtensions);
  workingTypes_ = WorkingTokenList(s.TypeNames, s.TypeExtensions);
  workingEncodings_ = WorkingTokenList(s.EncodingNames, s.EncodingExtensions);
}

void httpNegotiation::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  CheckDlgButton(kNegotiationUseBox, s.NegotiationUse ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kGzipBox, s.GZipEncoding ? BST_CHECKED : BST_UNCHECKED);
  const bool english = English();
  // The four flag columns are wider in Japanese, 60 against 40.
  const int flagWidth = english ? 40 : 60;
  paths_->Prepare({{kPathHeading, 180}, {kLangHeading, flagWidth}, {kTypeColumnHeading, flagWidth},
                   {kEncHeading, flagWidth}, {kRfcHeading, flagWidth}},
                  english);
  for (NegotiationList* pane : {languages_, types_, encodings_}) {
    pane->Prepare({{kTypeColumnHeading, 100}, {kExtensionHeading, 80}}, english);
  }
}

// Converts the settings afresh and compares in working form, so an edit that was undone again
// counts as no change. Takes ListLock itself; the caller must not hold it.
bool httpNegotiation::ListsDiffer() const {
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  return workingPaths_ != WorkingPathList(s) || workingLanguages_ != WorkingTokenList(s.LangNames, s.LangExtensions) ||
         workingTypes_ != WorkingTokenList(s.TypeNames, s.TypeExtensions) ||
         workingEncodings_ != WorkingTokenList(s.EncodingNames, s.EncodingExtensions);
}

void httpNegotiation::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  shell::Settings& s = settings();
  const bool tables = ListsDiffer();
  const BYTE use = Checked(*this, kNegotiationUseBox);
  const BYTE gzip = Checked(*this, kGzipBox);
  const bool japanese = !English();
  std::string question;
  // One question covers the whole Apply, and the first change found words it. If the negotiation
  // switch and a path both changed, the text names the switch, yet a yes applies both.
  if (use != s.NegotiationUse) {
    question = WithOnOff(kSetNegotiation.In(japanese), use);
  } else if (gzip != s.GZipEncoding) {
    question = WithOnOff(kSetGzip.In(japanese), gzip);
  } else if (tables) {
    question = kChangePaths.In(japanese);
  } else {
    return;
  }
  // Asked before the stop, so a refusal leaves the server running and the settings as they were;
  // the edits stay in the working lists.
  if (!Ask(question)) return;
  StopServer();
  s.NegotiationUse = use;
  s.GZipEncoding = gzip;
  std::vector<std::string> paths, langNames, langExts, typeNames, typeExts, encNames, encExts;
  std::vector<DWORD> flags;
  // The new arrays are built from copies, which leaves the panes' entries in place for further
  // edits.
  for (const WorkingEntry& e : workingPaths_) {
    paths.push_back(e.texts.empty() ? std::string() : e.texts[0]);
    flags.push_back(e.flags);
  }
  SplitTokens(workingLanguages_, langNames, langExts);
  SplitTokens(workingTypes_, typeNames, typeExts);
  SplitTokens(workingEncodings_, encNames, encExts);
  {
    // The stop's wait for the connection threads is bounded; the swap is made under the lock
    // all the same.
    std::unique_lock lock(s.ListLock);
    // Names, their parallel arrays and the counts change under one lock, so a reader that takes it
    // never pairs a new name with an old extension.
    s.NegotiationPaths.swap(paths);
    s.NegotiationPathFlags.swap(flags);
    s.NegotiationPathCount = static_cast<DWORD>(s.NegotiationPaths.size());
    s.LangNames.swap(langNames);
    s.LangExtensions.swap(langExts);
    s.LangCount = static_cast<DWORD>(s.LangNames.size());
    s.TypeNames.swap(typeNames);
    s.TypeExtensions.swap(typeExts);
    s.TypeCount = static_cast<DWORD>(s.TypeNames.size());
    s.EncodingNames.swap(encNames);
    s.EncodingExtensions.swap(encExts);
    s.EncodingCount = static_cast<DWORD>(s.EncodingNames.size());
  }
  // Comes after the block above has released the exclusive lock, which this call would otherwise
  // wait for, and before the start, so the server comes up with the keys written.
  WriteRegistry();
  StartServer();
}

void httpNegotiation::WriteRegistry() {
  const shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  std::shared_lock lock(s.ListLock);
  shell::RegKey key;
  // Stays 0 if the key can't be opened; the old path values are then not cleared, and the new ones
  // are written beside them.
  DWORD storedPaths = 0;
  if (OpenPageKey(key, access, s.ProfileName, "ContentNegotiation") == ERROR_SUCCESS) {
    SetOnOff(key, "Use", s.NegotiationUse);
    SetOnOff(key, "GZipEncoding", s.GZipEncoding);
    // Has to be read before Count is overwritten below, because the old count decides whether
    // there are path values to clear.
    key.QueryDword("Count", storedPaths);
    // The page offers no edit for these three defaults; they are written back as the settings hold
    // them.
    key.SetText("DefaultLanguage", s.DefaultLanguage);
    key.SetText("DefaultType", s.DefaultType);
    key.SetText("DefaultEncoding", s.DefaultEncoding);
    key.SetDword("Count", s.NegotiationPathCount);
  }
  shell::RegKey paths;
  if (OpenPageKey(paths, access, s.ProfileName, "ContentNegotiation\\Paths") == ERROR_SUCCESS) {
    if (storedPaths > 0) DeleteValuesOfKind(paths, REG_DWORD);
    for (std::size_t i = 0; i < s.NegotiationPaths.size(); ++i) {
      // The path is the value's name and its flags are the data, so a renamed path would leave its
      // old value behind if the values weren't cleared first.
      paths.SetDword(s.NegotiationPaths[i].c_str(), s.NegotiationPathFlags[i]);
    }
  }
  // The rows refer to the settings' own arrays instead of copying them, so the shared lock has to
  // last until the loop below ends.
  const struct {
    const char* key;
    const std::vector<std::string>& names;
    const std::vector<std::string>& extensions;
  } tables[] = {{"ContentNegotiation\\Lang", s.LangNames, s.LangExtensions},
                {"ContentNegotiation\\Type", s.TypeNames, s.TypeExtensions},
                {"ContentNegotiation\\Encoding", s.EncodingNames, s.EncodingExtensions}};
  for (const auto& t : tables) {
    DWORD stored = 0;
    shell::RegKey table;
    if (OpenPageKey(table, access, s.ProfileName, t.key) == ERROR_SUCCESS) {
      // The same order as for the paths: the old count is fetched first, then replaced by the new
      // one.
      table.QueryDword("Count", stored);
      table.SetDword("Count", static_cast<DWORD>(t.names.size()));
    }
    shell::RegKey exts;
    // A table whose extension key can't be opened is passed over, and the remaining tables are
    // still written.
    if (OpenPageKey(exts, access, s.ProfileName, std::string(t.key) + "\\Exts") != ERROR_SUCCESS) continue;
    if (stored > 0) DeleteValuesOfKind(exts, REG_SZ, /*keepDefault=*/true);
    // The name goes in with its marker, so a default is stored as "*en". Moving the default
    // therefore changes two value names, which is why the old values are cleared above. Both
    // arrays must be equally long, as SplitTokens makes them.
    for (std::size_t i = 0; i < t.names.size(); ++i) exts.SetText(t.names[i].c_str(), t.extensions[i]);
  }
}

}  // namespace options_server
