// The Cache page: setup, Apply with its two branches and the registry writer.
#include "options/server/cache_page.h"

#include <mutex>

#include "options/dialog_readers.h"
#include "options/registry_writers.h"
#include "server/cache_control.h"
#include "options/server/cache_texts.h"
#include "platform/owl/combo_box.h"
#include "shell/local_text.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_server {

using options::GetDlgString;
using options::OpenPageKey;
using options::SetOnOff;
namespace {

// Fills the cache settings into a dialog page and carries an accepted edit back to them and to the
// registry. SetupWindow turns the stored numbers into texts, Read turns the controls back into one
// Entered snapshot, and ApplyChanges compares that snapshot with the live settings to decide
// whether to ask, restart or just store. StoreEntered must run before WriteRegistry, because the
// writer takes its values from the settings and not from the controls. The root and the log path
// are strings and go in under ListLock; the numbers go in one by one without it.
const shell::LocalText kChangingCache("Changing Cache Options", "ｷｬｯｼｭのｵﾌﾟｼｮﾝを変更します");
const shell::LocalText kChangingCacheRestart("Changing Cache Options and Restart",
                                             "ｷｬｯｼｭのｵﾌﾟｼｮﾝを変更しｻｰﾊﾞを再起動します");

// The longest text taken from an edit control; the read buffer is one byte larger for the
// terminator.
constexpr int kTextMax = 255;

BYTE Checked(const TWindow& page, int id) { return page.IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; }

}  // namespace

// Each member is a store of its own and no lock spans the six, so a reader running meanwhile can
// see the new size beside the old timer.
void StoreCacheNumbers(shell::Settings& s, const CacheNumbers& n) {
  s.CacheSize = n.size;
  s.CacheGarbageCollectionTimer = n.timer;
  s.CacheDefaultExpiry = n.expiry;
  s.CacheLastModifiedFactor = n.factor;
  s.CacheMinSize = n.minSize;
  s.CacheMaxSize = n.maxSize;
}

// One reading of the page, so that the comparison, the question and the store in ApplyChanges work
// on the same values. method is 1 for nested folders and 0 for one folder.
struct httpOptCache::Entered {
  BYTE cache = 0, cacheOnly = 0, log = 0, expiryCheck = 0, noCache = 0, sizeLimit = 0;
  std::string root, logFile;
  DWORD method = 0;
  CacheNumbers numbers{};
};

DEFINE_RESPONSE_TABLE1(httpOptCache, OptionPage)
  EV_BN_CLICKED(kCacheOn, EvChanged),
  EV_BN_CLICKED(kCacheOnly, EvChanged),
  EV_BN_CLICKED(kCacheExpiryCheck, EvChanged),
  EV_BN_CLICKED(kCacheLog, EvChanged),
  EV_BN_CLICKED(kCacheNoCache, EvChanged),
  EV_BN_CLICKED(kCacheSizeLimit, EvChanged),
  EV_EN_CHANGE(kCacheRoot, EvChanged),
  EV_EN_CHANGE(kCacheTimer, EvChanged),
  EV_EN_CHANGE(kCacheSize, EvChanged),
  EV_EN_CHANGE(kCacheFactor, EvChanged),
  EV_EN_CHANGE(kCacheExpiry, EvChanged),
  EV_EN_CHANGE(kCacheMinSize, EvChanged),
  EV_EN_CHANGE(kCacheMaxSize, EvChanged),
  EV_EN_CHANGE(kCacheLogFile, EvChanged),
  EV_CBN_SELCHANGE(kCacheScheme, EvChanged),
END_RESPONSE_TABLE;

httpOptCache::httpOptCache(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), scheme_(new TComboBox(this, kCacheScheme)) {}

void httpOptCache::SetupWindow() {
  OptionPage::SetupWindow();
  const shell::Settings& s = settings();
  const struct {
    int id;
    const shell::Switch& on;
  } boxes[] = {{kCacheOn, s.Cache},           {kCacheOnly, s.CacheOnly},       {kCacheExpiryCheck, s.CacheExpiryCheck},
               {kCacheNoCache, s.CacheNoCache}, {kCacheSizeLimit, s.CacheSizeLimitOn}, {kCacheLog, s.CacheLog}};
  for (const auto& b : boxes) CheckDlgButton(b.id, b.on ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kCacheRoot, s.CacheRoot.c_str());
  SetDlgItemText(kCacheLogFile, s.CacheLogFile.c_str());
  // The cast to int shows a stored DWORD with its top bit set as a negative number, 0xFFFFFFFF as
  // -1.
  SetDlgItemText(kCacheSize, std::to_string(static_cast<int>(s.CacheSize.load())).c_str());
  SetDlgItemText(kCacheTimer, std::to_string(static_cast<int>(s.CacheGarbageCollectionTimer.load())).c_str());
  SetDlgItemText(kCacheFactor, FactorText(s.CacheLastModifiedFactor).c_str());
  SetDlgItemText(kCacheExpiry, ExpiryText(s.CacheDefaultExpiry).c_str());
  SetDlgItemText(kCacheMinSize, SizeText(s.CacheMinSize).c_str());
  SetDlgItemText(kCacheMaxSize, SizeText(s.CacheMaxSize).c_str());
  // The list is sorted: the nested form is found by its text.
  scheme_->AddString(kSchemeFlat);
  scheme_->AddString(kSchemeNested);
  scheme_->SetSelIndex(scheme_->FindStringExact(s.CacheMethod == 1 ? kSchemeNested : kSchemeFlat));
}

httpOptCache::Entered httpOptCache::Read() const {
  Entered e;
  e.cache = Checked(*this, kCacheOn);
  e.cacheOnly = Checked(*this, kCacheOnly);
  e.log = Checked(*this, kCacheLog);
  e.expiryCheck = Checked(*this, kCacheExpiryCheck);
  e.noCache = Checked(*this, kCacheNoCache);
  e.sizeLimit = Checked(*this, kCacheSizeLimit);
  auto text = [this](int id) {
    // GetDlgItemText cuts what does not fit, so 300 typed characters come back as the first 255.
    char buffer[kTextMax + 1] = {};
    GetDlgItemText(id, buffer, sizeof buffer);
    return std::string(buffer);
  };
  e.root = text(kCacheRoot);
  e.logFile = text(kCacheLogFile);
  std::string read;
  CacheNumbers& n = e.numbers;
  options::GetDlgNumber(*this, kCacheSize, n.size);
  options::GetDlgNumber(*this, kCacheTimer, n.timer);
  n.factor = ReadFactor(GetDlgString(*this, kCacheFactor, read));
  n.expiry = ReadExpiry(GetDlgString(*this, kCacheExpiry, read));
  n.minSize = ReadSize(GetDlgString(*this, kCacheMinSize, read));
  n.maxSize = ReadSize(GetDlgString(*this, kCacheMaxSize, read));
  const int chosen = scheme_->GetSelIndex();
  // The entry is compared by text because its position depends on the sorting. No selection (a
  // negative index) counts as the flat form, 0.
  e.method = chosen >= 0 && scheme_->GetString(chosen) == kSchemeNested ? 1 : 0;
  return e;
}

void httpOptCache::StoreEntered(const Entered& e) {
  shell::Settings& s = settings();
  s.Cache = e.cache;
  s.CacheOnly = e.cacheOnly;
  s.CacheLog = e.log;
  s.CacheExpiryCheck = e.expiryCheck;
  s.CacheNoCache = e.noCache;
  s.CacheSizeLimitOn = e.sizeLimit;
  // The lock is taken only when a path differs, so a change of numbers alone does not wait for
  // threads that hold it.
  if (s.CacheRoot != e.root || s.CacheLogFile != e.logFile) {
    // The cache log's writer reads its path under the shared lock.
    std::unique_lock lock(s.ListLock);
    s.CacheRoot = e.root;
    s.CacheLogFile = e.logFile;
  }
  s.CacheMethod = e.method;
  StoreCacheNumbers(s, e.numbers);
}

void httpOptCache::StopCacheControl() { server::StopCacheControl(Window()); }

// Nothing is stored before the administrator check and the question have passed; a refusal of
// either leaves settings, registry and server as they were.
void httpOptCache::ApplyChanges() {
  if (!Frame().CheckAdministrator()) return;
  const shell::Settings& s = settings();
  const Entered e = Read();
  const bool restart = e.cache != s.Cache || e.cacheOnly != s.CacheOnly || e.log != s.CacheLog ||
                       e.root != s.CacheRoot || e.logFile != s.CacheLogFile || e.method != s.CacheMethod;
  // The factor counts as changed when the percentage the registry keeps would change.
  const CacheNumbers& n = e.numbers;
  // Comparing percentages keeps rounding from looking like an edit: a stored 0.204 is shown as
  // "0.20" and read back as 0.2, and both give 20, so the page stays unchanged.
  const bool numbers = e.expiryCheck != s.CacheExpiryCheck || e.noCache != s.CacheNoCache ||
                       e.sizeLimit != s.CacheSizeLimitOn || n.size != s.CacheSize ||
                       n.timer != s.CacheGarbageCollectionTimer || n.expiry != s.CacheDefaultExpiry ||
                       FactorPercent(n.factor) != FactorPercent(s.CacheLastModifiedFactor) ||
                       n.minSize != s.CacheMinSize || n.maxSize != s.CacheMaxSize;
  if (!restart && !numbers) return;
  const bool japanese = !English();
  if (!Ask((restart ? kChangingCacheRestart : kChangingCache).In(japanese))) return;
  // Worked out before StoreEntered, which overwrites the old values it needs. With the cache on
  // and a size of 100, entering 0 or clearing the switch gives true; entering 50 gives false,
  // since a limit is still in force.
  const bool limitEnds = s.Cache && s.CacheSize > 0 && (!e.cache || n.size == 0);
  // The server stands still while the paths and the scheme change, and starts again only after the
  // settings and the registry agree. When just numbers differ, both calls are skipped and the same
  // store and write run beside the working server.
  if (restart) StopServer();
  if (limitEnds) StopCacheControl();
  StoreEntered(e);
  WriteRegistry();
  if (restart) StartServer();
}

void httpOptCache::WriteRegistry() {
  const shell::Settings& s = settings();
  shell::RegKey key;
  if (OpenPageKey(key, s.KeyAccess, s.ProfileName, "Cache") != ERROR_SUCCESS) return;
  const struct {
    const char* name;
    const shell::Switch& on;
  } switches[] = {{"Cache", s.Cache},         {"CacheOnly", s.CacheOnly},           {"CacheExpiryCheck", s.CacheExpiryCheck},
                  {"CacheNoCache", s.CacheNoCache}, {"CacheSizeLimitOn", s.CacheSizeLimitOn}, {"CacheLog", s.CacheLog}};
  for (const auto& v : switches) SetOnOff(key, v.name, v.on);
  key.SetText("CacheRoot", s.CacheRoot);
  key.SetText("CacheLogFile", s.CacheLogFile);
  key.SetDword("CacheSize", s.CacheSize);
  key.SetDword("CacheGarbageCollectionTimer", s.CacheGarbageCollectionTimer);
  key.SetDword("CacheDefaultExpiry", s.CacheDefaultExpiry);
  key.SetDword("CacheMethod", s.CacheMethod);
  // The registry holds whole percent, so a factor of 0.2 is written as 20.
  key.SetDword("CacheLastModifiedFactor", FactorPercent(s.CacheLastModifiedFactor));
  key.SetBinaryDword("CacheMinSize", s.CacheMinSize);
  key.SetBinaryDword("CacheMaxSize", s.CacheMaxSize);
}

}  // namespace options_server
