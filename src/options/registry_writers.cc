// The writers' key opening, On/Off and decimal values, and the deletions of a list rewrite.
#include "options/registry_writers.h"

#include <cstdio>

namespace options {
namespace {

// Value names are at most 16383 bytes, as Win32's are.
constexpr std::size_t kNameCapacity = 16384;

}  // namespace

LONG OpenPageKey(shell::RegKey& key, REGSAM access, const std::string& profile, const std::string& subKey) {
  std::string path = shell::ProfileKey(profile);
  if (!subKey.empty()) path += "\\" + subKey;
  return key.Open(path, access);
}

LONG SetOnOff(const shell::RegKey& key, const char* name, BYTE flag) {
  return key.SetText(name, flag ? "On" : "Off");
}

LONG SetDecimal(const shell::RegKey& key, const char* name, long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return key.SetText(name, text);
}

void DeleteValuesOfKind(const shell::RegKey& key, DWORD type, bool keepDefault) {
  if (!key.IsOpen()) return;
  std::vector<std::string> doomed;
  for (DWORD i = 0;; ++i) {
    // Only the name and the kind are read: a value of any length is deleted.
    char name[kNameCapacity];
    DWORD nameSize = sizeof name;
    DWORD kind = REG_NONE;
    if (RegEnumValue(key.handle(), i, name, &nameSize, nullptr, &kind, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (kind == type && !(keepDefault && nameSize == 0)) doomed.emplace_back(name, nameSize);
  }
  DeleteNamedValues(key, doomed);
}

void DeleteNamedValues(const shell::RegKey& key, const std::vector<std::string>& names) {
  for (const std::string& name : names) key.DeleteValue(name.c_str());
}

}  // namespace options
