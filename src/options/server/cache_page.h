// httpOptCache: the Cache page of the proxy and cache sheet. A change of the switches, the root,
// the scheme or the cache log restarts the server; a change of only the expiry rules, the size
// limits or the maintenance delay is stored while the server runs (those numbers are atomic, so a
// proxy thread reads the old number or the new one). Switching the cache off, or its size limit
// to 0, while a limit was in force also stops the cache's maintenance pass.
#pragma once

#include <string>

#include "options/option_page.h"
#include "platform/win32/win_types.h"

class TComboBox;
namespace shell {
struct Settings;
}  // namespace shell

namespace options_server {

using options::OptionPage;

enum CacheIds {
  kCachePage = 1210,
  kCacheOn = 101, kCacheScheme = 102, kCacheRoot = 103, kCacheTimer = 104, kCacheSize = 105,
  kCacheFactor = 108, kCacheExpiry = 110, kCacheExpiryCheck = 111, kCacheSizeLimit = 112,
  kCacheMinSize = 113, kCacheMaxSize = 114, kCacheLog = 117, kCacheLogFile = 119,
  kCacheOnly = 120, kCacheNoCache = 121,
};

// The sample host of the scheme's two entries, as one folder and as nested folders.
inline constexpr char kSchemeFlat[] = "/www.example.com";
inline constexpr char kSchemeNested[] = "/www/example/com";

// The numbers of the size-limit-only change, stored in place (each is atomic).
struct CacheNumbers {
  DWORD size, timer, expiry;
  double factor;
  DWORD minSize, maxSize;
};
void StoreCacheNumbers(shell::Settings& settings, const CacheNumbers& numbers);

class httpOptCache : public OptionPage {
 public:
  httpOptCache(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  void EvChanged() { SetChanged(); }

  DECLARE_RESPONSE_TABLE(httpOptCache);

 protected:
  // The cache maintenance's stop (cache_control.h); a test page records it.
  virtual void StopCacheControl();

 private:
  struct Entered;
  Entered Read() const;
  void StoreEntered(const Entered& entered);

  TComboBox* scheme_;
};

}  // namespace options_server
