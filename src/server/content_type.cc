// The content-type rules of static documents and the registry's file classes.
#include "server/content_type.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/win32/clock.h"
#include "server/content_producers.h"
#include "server/negotiation_values.h"
#include "shell/settings.h"
#include "text/ascii.h"

namespace server {
namespace {

// The rows of the built-in types (MimeDefType).
enum DefRow {
  kHtmlRow = 0,
  kTextRow = 1,
  kShtmlRow = 2,
  kGifRow = 3,
  kJpegRow = 4,
  kMapRow = 5,
  kClassRow = 6
};

bool IsAnyOf(std::string_view extension, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (extension == name) return true;
  }
  return false;
}

bool BeginsWithIndexNoCase(std::string_view url) {
  static constexpr std::string_view kIndex = "/index.";
  if (!ascii::StartsWithIgnoringCase(url, kIndex)) return false;
  return true;
}

bool HasDirective(const std::string& filePath) {
  const auto& has = Producers().HasSSIDirective;
  return !has || has(filePath);  // the includes module answers true for every page
}

bool IsRootIndex(std::string_view url) {
  const auto& is = Producers().IsRootIndex;
  return is ? is(url) : BeginsWithIndexNoCase(url);
}

// Rules 2 to 7 (the built-in rows and the MIME list), read under ListLock; false when none
// applies. *includeRule tells which rows may make an SSI page; the include hooks are asked
// later, outside the lock.
enum class IncludeRule { kNone, kHtml, kShtml };
bool FromSettingsLists(const shell::Settings& s, std::string_view extension,
                       ContentTypeChoice* choice, IncludeRule* includeRule) {
  std::shared_lock<std::shared_mutex> hold(s.ListLock);
  auto row = [&](DefRow r) {
    choice->type = s.MimeDefTypeTypes[r];
    return true;
  };
  if (IsAnyOf(extension, {"html", "htm"})) {
    *includeRule = IncludeRule::kHtml;
    return row(kHtmlRow);
  }
  if (IsAnyOf(extension, {"shtml", "sht", "shtm"}) && s.SSIShtml) {
    *includeRule = IncludeRule::kShtml;
    return row(kShtmlRow);
  }
  if (extension == "gif") return row(kGifRow);
  if (IsAnyOf(extension, {"jpeg", "jpg"})) return row(kJpegRow);
  if (extension == "class") return row(kClassRow);
  if (IsAnyOf(extension, {"txt", "text"})) return row(kTextRow);
  if (extension == "map") return row(kMapRow);
  const std::size_t rows = std::min<std::size_t>(
      {s.MimeTypesCount, s.MimeTypesExtensions.size(), s.MimeTypesTypes.size()});
  for (std::size_t i = 0; i < rows; ++i) {
    if (ExtensionListHolds(s.MimeTypesExtensions[i], extension)) {
      choice->type = s.MimeTypesTypes[i];
      return true;
    }
  }
  return false;
}

// The registry's answers per extension, each kept for a second: a lookup costs a key opened and
// closed under the registry's locks and the mime.types file's status read twice, for an answer
// that changes only when that file does. A change is seen within the second.
class RegistryTypeCache {
 public:
  bool Find(std::string_view extension, std::string* type) {
    const std::int64_t now = NowMs();
    {
      std::shared_lock<std::shared_mutex> hold(mutex_);
      const auto it = answers_.find(std::string(extension));
      if (it != answers_.end() && now - it->second.askedMs < kKeptMs) {
        if (it->second.found) *type = it->second.type;
        return it->second.found;
      }
    }
    Answer answer;
    answer.found = GetRegistryMimeType(extension, &answer.type);
    answer.askedMs = now;
    if (answer.found) *type = answer.type;
    std::unique_lock<std::shared_mutex> hold(mutex_);
    // Requests choose the extensions: their number is bounded, never the memory they hold.
    if (answers_.size() >= kAnswersMax) answers_.clear();
    const bool found = answer.found;
    answers_.insert_or_assign(std::string(extension), std::move(answer));
    return found;
  }

 private:
  static constexpr std::int64_t kKeptMs = 1000;
  static constexpr std::size_t kAnswersMax = 1024;
  struct Answer {
    bool found = false;
    std::string type;
    std::int64_t askedMs = 0;
  };
  static std::int64_t NowMs() { return static_cast<std::int64_t>(win32::SystemClock().TicksMs()); }

  std::shared_mutex mutex_;
  std::unordered_map<std::string, Answer> answers_;
};

bool CachedRegistryMimeType(std::string_view extension, std::string* type) {
  static auto* cache = new RegistryTypeCache;  // never destroyed: threads may look up at exit
  return cache->Find(extension, type);
}

}  // namespace

bool ExtensionListHolds(std::string_view entries, std::string_view extension) {
  for (std::size_t at = 0; at <= entries.size();) {
    std::size_t comma = entries.find(',', at);
    if (comma == std::string_view::npos) comma = entries.size();
    std::string_view entry = entries.substr(at, comma - at);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    entry = entry.substr(0, entry.find(' '));
    if (entry == extension) return true;
    at = comma + 1;
  }
  return false;
}

bool GetRegistryMimeType(std::string_view extension, std::string* type) {
  // A '\' would reach another key than the extension's own.
  if (extension.find('\\') != std::string_view::npos) return false;
  const std::string name = "SOFTWARE\\Classes\\." + std::string(extension);
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  // One query for the usual short type; a longer one is asked again with the size it needs.
  char small[256];
  DWORD kind = REG_NONE;
  DWORD size = sizeof small;
  std::string value;
  LONG result =
      RegQueryValueEx(key, "Content Type", nullptr, &kind, reinterpret_cast<BYTE*>(small), &size);
  if (result == ERROR_SUCCESS) {
    value.assign(small, size);
  } else if (result == ERROR_MORE_DATA) {
    value.resize(size);
    result = RegQueryValueEx(key, "Content Type", nullptr, &kind,
                             reinterpret_cast<BYTE*>(value.data()), &size);
    value.resize(std::min<std::size_t>(size, value.size()));
  }
  const bool found = result == ERROR_SUCCESS && kind == REG_SZ;
  if (found) {
    // A value stored with its terminating zero ends there.
    value.resize(std::min(value.find('\0'), value.size()));
    *type = std::move(value);
  }
  RegCloseKey(key);
  return found;
}

ContentTypeChoice ChooseContentType(const shell::Settings& s, std::string_view extension,
                                    std::string_view url, const std::string& filePath,
                                    const VaryValue* variant, bool includesServed) {
  ContentTypeChoice choice;
  // A variant without a type (no default row in the type table) takes the rules below.
  if (variant != nullptr && !variant->Type.empty()) {
    choice.type = variant->Type;
    return choice;
  }
  IncludeRule includeRule = IncludeRule::kNone;
  if (FromSettingsLists(s, extension, &choice, &includeRule)) {
    if (includeRule == IncludeRule::kHtml && includesServed) {
      choice.ssiPage =
          (s.SSIHtml && HasDirective(filePath)) || (s.SSIRootIndex && IsRootIndex(url));
    } else if (includeRule == IncludeRule::kShtml) {
      choice.ssiPage = includesServed;
    }
    return choice;
  }
  if (s.MimeTypes && CachedRegistryMimeType(extension, &choice.type)) return choice;
  std::shared_lock<std::shared_mutex> hold(s.ListLock);
  if (!s.MimeDefTypeDefault.empty()) {
    choice.type = s.MimeDefTypeDefault;
  } else {
    choice.type = s.CgiOn ? "application/octet-stream" : "text/html";
  }
  return choice;
}

}  // namespace server
