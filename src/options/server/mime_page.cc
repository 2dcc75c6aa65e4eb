// The File Types page: its pane, its entry dialog, its Apply and its registry writer.
#include "options/server/mime_page.h"

#include <mutex>

#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "shell/local_text.h"
#include "shell/sdi_dec_frame.h"

namespace options_server {

using options::GetDlgString;
using options::OpenPageKey;
using options::PaneColumn;
using options::PaneKind;
namespace {

// Carries the MIME type settings from the running server into an edit copy and back. The page's
// constructor copies the extension lists into working_, the pane and its dialog work on that copy,
// and ApplyChanges compares it and the type edits with the settings before it asks. After a yes
// the new texts are swapped in under the exclusive ListLock, and WriteRegistry stores what the
// settings then hold. WriteRegistry takes ListLock shared itself, so it has to be called with the
// lock released.
const shell::LocalText kExtensionHeading("Extension", "拡張子");
const shell::LocalText kTypeHeading("MIME Type", "MIMEﾀｲﾌﾟ");
const shell::LocalText kChangingFileTypes("Changing File Type Option(s) ...", "ファイルタイプのオプションを変更します ...");

}  // namespace

// Stops at the shorter of the two arrays: three extension lists with two types give two entries.
// Entry i comes from index i, so ApplyChanges can compare the result with working_ directly.
WorkingList WorkingMimeList(const shell::Settings& s) {
  WorkingList list;
  const std::size_t count = std::min(s.MimeTypesExtensions.size(), s.MimeTypesTypes.size());
  for (std::size_t i = 0; i < count; ++i) list.push_back({{s.MimeTypesExtensions[i], s.MimeTypesTypes[i]}, 0});
  return list;
}

// Works on copies of its arguments, so the page's working list is unchanged afterwards and can be
// compared again at the next Apply.
void ReplaceMimeLists(shell::Settings& s, const std::array<std::string, shell::kMimeDefTypeRows>& fixed,
                      const std::string& defaultType, const WorkingList& list) {
  std::array<std::string, shell::kMimeDefTypeRows> types = fixed;
  std::string def = defaultType;
  std::vector<std::string> extensions, listTypes;
  for (const WorkingEntry& e : list) {
    // Every entry adds to both arrays, an empty text standing for a missing one, so index i is the
    // same pair in both.
    extensions.push_back(e.texts.empty() ? std::string() : e.texts[0]);
    listTypes.push_back(e.texts.size() > 1 ? e.texts[1] : std::string());
  }
  // Built before the lock is taken: a connection thread waits only for the swap.
  std::unique_lock lock(s.ListLock);
  // After the swaps the locals hold the old texts. They were declared before the lock, so they are
  // destroyed after its release and the freeing holds up no reader either.
  s.MimeDefTypeTypes.swap(types);
  s.MimeDefTypeDefault.swap(def);
  s.MimeTypesExtensions.swap(extensions);
  s.MimeTypesTypes.swap(listTypes);
  // Counted after the swap, when the settings hold the new array, and under the same lock, so a
  // reader finds count and arrays in agreement.
  s.MimeTypesCount = static_cast<DWORD>(s.MimeTypesTypes.size());
}

// --- The entry dialog

void MimeDialog::SetupWindow() {
  EntryDialog::SetupWindow();
  const WorkingEntry& entry = Entry();
  SetDlgItemText(kMimeEntryExtensions, entry.texts.empty() ? "" : entry.texts[0].c_str());
  SetDlgItemText(kMimeEntryType, entry.texts.size() > 1 ? entry.texts[1].c_str() : "");
}

bool MimeDialog::Accept(WorkingEntry& entry) {
  // Both texts as typed: empty lists, empty types and duplicates are accepted.
  std::string extensions, type;
  GetDlgString(*this, kMimeEntryExtensions, extensions);
  GetDlgString(*this, kMimeEntryType, type);
  entry.texts = {extensions, type};
  // The same 0 that WorkingMimeList gives, so an entry retyped as it was doesn't differ from the
  // stored one by its flags.
  entry.flags = 0;
  return true;
}

// --- The pane

MimeList::MimeList(TWindow* page, WorkingList& entries)
    : ListPane(page, kMimePane, entries, PaneKind{kMimeAdd, kMimeEdit, kMimeDelete, 0, 0, 1, /*keepRows=*/1}) {}

// The pane's parent has to be an OptionPage; with another parent the reference cast throws
// std::bad_cast.
bool MimeList::Run(WorkingEntry& entry) {
  const bool english = dynamic_cast<OptionPage&>(*GetParent()).English();
  MimeDialog dialog(GetParent(), english, entry);
  return dialog.Execute() == IDOK;
}

// --- The page

DEFINE_RESPONSE_TABLE1(httpOptMime, OptionPage)
  EV_BN_CLICKED(kMimeAdd, CmAddMime),
  EV_BN_CLICKED(kMimeEdit, CmEditMime),
  EV_BN_CLICKED(kMimeDelete, CmDeleteMime),
  EV_BN_CLICKED(kMimeSystemTypes, EvChanged),
  EV_EN_CHANGE(kMimeHtml, EvChanged),
  EV_EN_CHANGE(kMimeText, EvChanged),
  EV_EN_CHANGE(kMimeShtml, EvChanged),
  EV_EN_CHANGE(kMimeGif, EvChanged),
  EV_EN_CHANGE(kMimeJpeg, EvChanged),
  EV_EN_CHANGE(kMimeMap, EvChanged),
  EV_EN_CHANGE(kMimeClass, EvChanged),
  EV_EN_CHANGE(kMimeDefault, EvChanged),
  EV_LVN_ITEMCHANGED(kMimePane, EvChanged),
END_RESPONSE_TABLE;

// Members are built in the order the header declares them, list_ before working_, so the pane gets
// a reference it may bind but not yet read. The list is filled in the body.
httpOptMime::httpOptMime(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), list_(new MimeList(this, working_)) {
  const shell::Settings& s = settings();
  std::shared_lock lock(s.ListLock);
  working_ = WorkingMimeList(s);
}

void httpOptMime::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  {
    std::shared_lock lock(s.ListLock);
    for (int i = 0; i < shell::kMimeDefTypeRows; ++i) SetDlgItemText(kMimeFixedEdits[i], s.MimeDefTypeTypes[i].c_str());
    SetDlgItemText(kMimeDefault, s.MimeDefTypeDefault.c_str());
  }
  list_->Prepare({{kExtensionHeading, 120}, {kTypeHeading, 220}}, English());
  CheckDlgButton(kMimeSystemTypes, s.MimeTypes ? BST_CHECKED : BST_UNCHECKED);
}

std::string httpOptMime::TypeEdit(int id) const {
  // One byte more than the longest type, for the closing null: of a 70-character text the first 63
  // are returned.
  char text[kMimeTypeMax + 1] = {};
  GetDlgItemText(id, text, sizeof text);
  return text;
}

void httpOptMime::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  shell::Settings& s = settings();
  std::array<std::string, shell::kMimeDefTypeRows> fixed;
  for (int i = 0; i < shell::kMimeDefTypeRows; ++i) fixed[i] = TypeEdit(kMimeFixedEdits[i]);
  const std::string defaultType = TypeEdit(kMimeDefault);
  const BYTE systemTypes = IsDlgButtonChecked(kMimeSystemTypes) == BST_CHECKED ? 1 : 0;
  bool changed;
  {
    // Held for the comparison alone. The question below may stay open for long, and a held lock
    // would keep writers waiting.
    std::shared_lock lock(s.ListLock);
    changed = fixed != s.MimeDefTypeTypes || working_ != WorkingMimeList(s) || defaultType != s.MimeDefTypeDefault;
  }
  // Either kind of change is enough to go on; flipping just the system types box still asks, swaps
  // in equal lists and writes the keys.
  if (!changed && systemTypes == s.MimeTypes) return;
  if (!Ask(kChangingFileTypes.In(!English()))) return;
  ReplaceMimeLists(s, fixed, defaultType, working_);
  s.MimeTypes = systemTypes;
  WriteRegistry();
}

void httpOptMime::WriteRegistry() {
  const shell::Settings& s = settings();
  const REGSAM access = s.KeyAccess;
  std::shared_lock lock(s.ListLock);

  shell::RegKey defaults;
  if (OpenPageKey(defaults, access, s.ProfileName, "MimeDefType") == ERROR_SUCCESS) {
    // The group's extensions name the value and the type is its data. If this key can't be opened,
    // the list below is still written.
    for (int i = 0; i < shell::kMimeDefTypeRows; ++i) defaults.SetText(shell::kMimeDefTypeExtensions[i], s.MimeDefTypeTypes[i]);
    defaults.SetText("Default", s.MimeDefTypeDefault);
  }

  // The list's key is made anew, so that no entry of the old list stays behind.
  shell::RegKey list;
  if (OpenPageKey(list, access, s.ProfileName, "MimeTypes") != ERROR_SUCCESS) return;
  // Windows removes a deleted key only when its last handle is closed; with this one open, the
  // Create below would meet a key marked for deletion.
  list.Close();
  shell::RegKey profile;
  if (OpenPageKey(profile, access, s.ProfileName, "") != ERROR_SUCCESS) return;
  // RegDeleteKey refuses a key that has subkeys; on failure the old list stays stored as it was.
  if (RegDeleteKey(profile.handle(), "MimeTypes") != ERROR_SUCCESS) return;
  if (list.Create(shell::ProfileKey(s.ProfileName) + "\\MimeTypes", access) != ERROR_SUCCESS) return;
  list.SetDword("Count", s.MimeTypesCount);
  // Last entry first: the loader fills its arrays from the end as it enumerates.
  for (std::size_t i = s.MimeTypesTypes.size(); i-- > 0;) {
    // With three entries i runs 2, 1, 0. The test comes before the decrement takes effect, so an
    // empty list writes nothing and the unsigned index never wraps inside the loop.
    list.SetText(s.MimeTypesExtensions[i].c_str(), s.MimeTypesTypes[i]);
  }
  options::SetOnOff(list, "", s.MimeTypes);
}

}  // namespace options_server
