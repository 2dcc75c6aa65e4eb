// The value readers, WriteOnOff and IsAdministrator.
#include "shell/value_reader.h"

#include <climits>

#include "platform/win32/text_cp932.h"
#include "shell/registry_key.h"
#include "text/ascii.h"

namespace shell {
namespace {

// Switch texts are compared exactly: "ON" and "on" are neither.
constexpr std::size_t kSwitchCapacity = 64;
constexpr std::size_t kNumberCapacity = 1024;

// Any nonzero byte counts as on, not only 1, so every writer that goes through here stores one of
// exactly two texts.
const char* OnOff(BYTE flag) { return flag ? "On" : "Off"; }

// Plain ASCII ranges keep the answer independent of the locale, and a negative char is simply no
// letter; the ctype functions would need a cast for it.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A URL: a scheme (a letter, then letters, digits, '+', '-' or '.') followed by "://". Its
// doubled '/' belongs to it; a file path never begins that way.
bool BeginsWithScheme(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return false;
  std::size_t at = 1;
  while (at < text.size() && (IsAsciiLetter(text[at]) || (text[at] >= '0' && text[at] <= '9') ||
                              text[at] == '+' || text[at] == '-' || text[at] == '.')) {
    ++at;
  }
  return text.substr(at, 3) == "://";
}

bool IsNamed(const char* name) { return name != nullptr && name[0] != '\0'; }

// Decimal digits with an optional sign, as the "%d" text the readers write.
bool IsWholeNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  // A sign alone leaves nothing here, so "-" is no number, while "-5" is.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The common frame of every reader: open the key, or else create it (when the mask allows) so
// that the caller can write the default into it. Returns true when the key existed.
bool OpenOrCreate(RegKey& key, const std::string& path, REGSAM access) {
  // Any failure to open takes the path of a missing key, not just an absent one. The result of
  // Create is not passed on: callers put the default in their output whether or not the key could
  // be made.
  if (key.Open(path, access) == ERROR_SUCCESS) return true;
  key.Create(path, access);
  return false;
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A folder that already ends in '/' gets no second one, so "/" and "a" give "/a", and "/www" and
  // "a" give "/www/a".
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

int AtoiText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // One sign at most is taken: in "+-5" the '-' then stops the digit loop at once and the result
  // is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps long digit strings from overflowing value. The bound is one above
    // INT_MAX so that "-2147483648" is still read in full; anything larger is already certain to
    // be clamped below.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void ValueReader::Note(const std::string& path, const char* name, std::string_view stored,
                       std::string_view readAs) const {
  if (notes_ == nullptr) return;
  // The path below the profile's key, as the administrator names it to vondrel-reg.
  std::string shown = path;
  const std::string top = "SOFTWARE\\Vondrel\\";
  if (shown.compare(0, top.size(), top) == 0) {
    // The profile's name is cut off too: below the prefix, "default\Cache" is shown as "Cache",
    // and the profile's own key as an empty path.
    const std::size_t profileEnd = shown.find('\\', top.size());
    shown = profileEnd == std::string::npos ? std::string() : shown.substr(profileEnd + 1);
  }
  if (IsNamed(name)) shown += std::string(" ") + name;
  std::string text;
  // Control characters would break up a one-line note. The cast matters where char is signed:
  // without it, bytes from 0x80 up would compare as negative and turn into '?' as well.
  for (const char c : stored.substr(0, 40)) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  // For example, the value Size of the key Cache, stored as "80x", is noted as: Cache Size "80x"
  // read as 80.
  notes_->push_back(shown + " \"" + text + (stored.size() > 40 ? "...\"" : "\"") + " read as " +
                    std::string(readAs));
}

void ValueReader::ReadSwitch(const std::string& path, BYTE& flag, BYTE def) const {
  RegKey key;
  if (!OpenOrCreate(key, path, access_)) {
    flag = def;
    key.SetText(nullptr, OnOff(def));
    return;
  }
  std::string text;
  const bool read = key.QueryText(nullptr, kSwitchCapacity, text) == ERROR_SUCCESS;
  if (read && (text == "On" || text == "Off")) {
    flag = text == "On";
    return;
  }
  // Only a text that was really read is noted; a missing or overlong value takes the default
  // silently.
  if (read) Note(path, nullptr, text, std::string(OnOff(def)) + " (rewritten)");
  flag = def;
  key.SetText(nullptr, OnOff(def));
}

bool ValueReader::ReadSwitchValue(const std::string& path, BYTE& flag, BYTE def) const {
  // Loader::ReadRow joins key and value name into one path, which is split again here at the last
  // '\': "A\B\Name" is the value Name of the key "A\B". A value name holding a '\' would therefore
  // be split in the wrong place.
  std::size_t cut = path.rfind('\\');
  std::string keyPath = cut == std::string::npos ? path : path.substr(0, cut);
  std::string name = cut == std::string::npos ? std::string() : path.substr(cut + 1);
  RegKey key;
  if (!OpenOrCreate(key, keyPath, access_)) {
    flag = def;
    key.SetText(name.c_str(), OnOff(def));
    return false;
  }
  std::string text;
  if (key.QueryText(name.c_str(), kSwitchCapacity, text) != ERROR_SUCCESS) {
    flag = def;
    key.SetText(name.c_str(), OnOff(def));
    return true;
  }
  // The default plays no part once a text was read: "on" with a default of 1 still gives 0.
  flag = text == "On";
  if (text != "On" && text != "Off") Note(keyPath, name.c_str(), text, "Off");
  return true;
}

bool ValueReader::ReadDword(const std::string& path, const char* name, DWORD& number, DWORD def,
                            DWORD writeType) const {
  RegKey key;
  bool existed = OpenOrCreate(key, path, access_);
  if (existed && key.QueryDword(name, number) == ERROR_SUCCESS) return false;
  number = def;
  if (writeType == REG_BINARY) {
    key.SetBinaryDword(name, def);
  } else {
    key.SetDword(name, def);
  }
  // The result tells about the key, not the value: an existing key without the value also gives
  // false. Loader::Run keeps this result for ServerPort as ServerPortCreated.
  return !existed;
}

bool ValueReader::ReadNumberText(const std::string& path, const char* name, int& number,
                                 int def) const {
  RegKey key;
  bool existed = OpenOrCreate(key, path, access_);
  std::string text;
  if (existed && key.QueryText(name, kNumberCapacity, text) == ERROR_SUCCESS) {
    number = AtoiText(text);
    // Both " 80" and "80x" read as 80 but are noted, since neither is a sign and digits alone; an
    // empty text reads as 0 and is noted too.
    if (!IsWholeNumber(text)) Note(path, name, text, std::to_string(number));
    return false;
  }
  number = def;
  // A key just created gets even its own value written; in an existing key a missing own value is
  // defaulted in memory only.
  if (!existed || IsNamed(name)) key.SetText(name, std::to_string(def));
  return !existed;
}

bool ValueReader::ReadTextRule(const std::string& path, const char* name, std::string& text,
                               std::size_t capacity, std::string_view def, TextRule rule) const {
  RegKey key;
  std::string defText(def);
  if (!OpenOrCreate(key, path, access_)) {
    text = defText;
    key.SetText(name, defText);
    return false;
  }
  std::string stored;
  if (key.QueryText(name, capacity, stored) != ERROR_SUCCESS) {
    text = defText;
    if (IsNamed(name)) key.SetText(name, defText);
    return true;
  }
  text = stored;
  bool replace = false;
  // An empty default never displaces a stored text, and neither rule touches a key's own value.
  // With the default "a.html", a named value stored empty becomes "a.html" under NonEmpty and
  // stays empty under Plain; Forced would replace "b.html" as well.
  if (IsNamed(name) && !def.empty()) {
    replace = rule == TextRule::Forced || (rule == TextRule::NonEmpty && stored.empty());
  }
  if (replace) {
    text = defText;
    key.SetText(name, defText);
  }
  return true;
}

bool ValueReader::ReadText(const std::string& key, const char* name, std::string& text,
                           std::size_t capacity, std::string_view def) const {
  return ReadTextRule(key, name, text, capacity, def, TextRule::Plain);
}

bool ValueReader::ReadTextNonEmpty(const std::string& key, const char* name, std::string& text,
                                   std::size_t capacity, std::string_view def) const {
  return ReadTextRule(key, name, text, capacity, def, TextRule::NonEmpty);
}

bool ValueReader::ReadTextForced(const std::string& key, const char* name, std::string& text,
                                 std::size_t capacity, std::string_view def) const {
  return ReadTextRule(key, name, text, capacity, def, TextRule::Forced);
}

bool ValueReader::ReadPath(const std::string& path, const char* name, std::string& text,
                           std::size_t capacity, std::string_view def) const {
  std::string effective(def);
  // With DocumentRoot "/www" the default "logs/a" becomes "/www/logs/a", and an empty default
  // becomes "/www/". The root is the one held at this moment, so DocumentRoot must be loaded
  // before rows that rely on it.
  if (effective.empty() || effective[0] != '/') effective = JoinPath(*documentRoot_, effective);
  bool existed = ReadText(path, name, text, capacity, effective);
  // Only a file path is mended: an error document may be a URL, kept as it is stored.
  std::size_t pair = BeginsWithScheme(text) ? std::string::npos : text.find("//");
  if (pair != std::string::npos) {
    // Only the first pair is shortened: "/a//b//c" becomes "/a/b//c".
    text.erase(pair, 1);
    RegKey key;
    // ReadText's key was local to it, so the key is opened again; if that fails, the mended text
    // holds in memory only.
    if (key.Open(path, access_) == ERROR_SUCCESS) key.SetText(name, text);
  }
  return existed;
}

std::string AdministratorMessage(bool english) {
  if (english) return kAdministratorMessage;
  // Converted once, at the first call that needs it; later calls return copies.
  static const std::string japanese = cp932::AnsiFromUtf8(kAdministratorMessageJapanese);
  return japanese;
}

LONG WriteOnOff(REGSAM access, const std::string& path, const char* name, BYTE flag) {
  RegKey key;
  LONG rc = key.Open(path, access);
  if (rc != ERROR_SUCCESS) return rc;
  return key.SetText(name, OnOff(flag));
}

bool IsAdministrator(const char* loginName) {
  RegKey key;
  LONG rc = key.Open("SOFTWARE", kAdministratorAccess);
  if (rc == ERROR_SUCCESS) return true;
  // A refusal by the registry is final, so the login name cannot override it; the name decides
  // only when the open failed for some other reason.
  if (rc == ERROR_ACCESS_DENIED) return false;
  return loginName != nullptr && ascii::EqualsIgnoringCase(loginName, "administrator");
}

}  // namespace shell
