// The RegKey wrapper over the registry calls.
#include "shell/registry_key.h"

#include <cstring>
#include <vector>

namespace shell {

std::string ProfileKey(const std::string& profile) { return "SOFTWARE\\Vondrel\\" + profile; }

// Closes the old key first, so a failed open leaves the object closed rather than still holding
// the previous key.
LONG RegKey::Open(const std::string& path, REGSAM access) {
  Close();
  HKEY key = nullptr;
  LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key);
  if (rc == ERROR_SUCCESS) key_ = key;
  return rc;
}

// An existing key is opened and never reported as created. When the open fails and the mask may
// write, creation is tried whatever the error was, and its result replaces the open's.
LONG RegKey::Create(const std::string& path, REGSAM access, bool* created) {
  if (created != nullptr) *created = false;
  LONG rc = Open(path, access);
  if (rc == ERROR_SUCCESS || !MayWrite(access)) return rc;
  HKEY key = nullptr;
  DWORD disposition = 0;
  rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, "", REG_OPTION_NON_VOLATILE, access,
                      nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) return rc;
  // Nothing leaks here: Open has already closed any earlier handle and left key_ null when it
  // failed.
  key_ = key;
  if (created != nullptr) *created = disposition == REG_CREATED_NEW_KEY;
  return rc;
}

void RegKey::Close() {
  if (key_ != nullptr) RegCloseKey(key_);
  // The null lets Close run again harmlessly, as the destructor does after an explicit Close.
  key_ = nullptr;
}

LONG RegKey::QueryText(const char* name, std::size_t capacity, std::string& text) const {
  if (key_ == nullptr) return ERROR_INVALID_HANDLE;
  if (capacity == 0) return ERROR_MORE_DATA;
  std::vector<BYTE> buffer(capacity);
  DWORD type = REG_NONE;
  DWORD size = static_cast<DWORD>(capacity);
  LONG rc = RegQueryValueEx(key_, name, nullptr, &type, buffer.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  // With a capacity of 256, a value of 255 bytes passes, while one of exactly 256 is read
  // successfully but refused here.
  if (size >= capacity) return ERROR_MORE_DATA;  // no room left for the terminating zero
  const char* bytes = reinterpret_cast<const char*>(buffer.data());
  // The search for a zero stops at size, because SetText stores its text without one.
  text.assign(bytes, strnlen(bytes, size));
  return ERROR_SUCCESS;
}

LONG RegKey::QueryDword(const char* name, DWORD& number) const {
  if (key_ == nullptr) return ERROR_INVALID_HANDLE;
  // The zeros fill in for a short value: the single byte 05 gives 5. The caller's number is
  // untouched unless the read succeeds.
  BYTE bytes[4] = {0, 0, 0, 0};
  DWORD type = REG_NONE;
  DWORD size = sizeof bytes;
  LONG rc = RegQueryValueEx(key_, name, nullptr, &type, bytes, &size);
  if (rc != ERROR_SUCCESS) return rc;
  std::memcpy(&number, bytes, sizeof number);
  return ERROR_SUCCESS;
}

LONG RegKey::SetText(const char* name, const std::string& text) const {
  if (key_ == nullptr) return ERROR_INVALID_HANDLE;
  return RegSetValueEx(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size()));
}

LONG RegKey::SetDword(const char* name, DWORD number) const {
  if (key_ == nullptr) return ERROR_INVALID_HANDLE;
  return RegSetValueEx(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
}

// Stores the same four bytes as SetDword under another kind; QueryDword reads both back alike.
LONG RegKey::SetBinaryDword(const char* name, DWORD number) const {
  if (key_ == nullptr) return ERROR_INVALID_HANDLE;
  return RegSetValueEx(key_, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
}

LONG RegKey::DeleteValue(const char* name) const {
  if (key_ == nullptr) return ERROR_INVALID_HANDLE;
  return RegDeleteValue(key_, name);
}

LONG RegKey::EnumValue(DWORD index, std::size_t nameCapacity, std::size_t dataCapacity,
                       EnumeratedValue& value) const {
  if (key_ == nullptr) return ERROR_INVALID_HANDLE;
  // One byte more than the bound, so that a value just too long is seen and refused here.
  std::vector<char> name(nameCapacity + 1);
  std::vector<BYTE> data(dataCapacity + 1);
  DWORD nameSize = static_cast<DWORD>(name.size());
  DWORD dataSize = static_cast<DWORD>(data.size());
  DWORD type = REG_NONE;
  LONG rc = RegEnumValue(key_, index, name.data(), &nameSize, nullptr, &type, data.data(),
                         &dataSize);
  if (rc != ERROR_SUCCESS) return rc;
  // With a dataCapacity of 256 the buffer has 257 bytes, so 256 bytes of data arrive whole and are
  // refused here; value is still unchanged then.
  if (nameSize >= nameCapacity || dataSize >= dataCapacity) return ERROR_MORE_DATA;
  value.name.assign(name.data(), nameSize);
  value.type = type;
  const char* bytes = reinterpret_cast<const char*>(data.data());
  // A text ends at its first zero byte, as the C string it is read into would.
  value.data.assign(bytes, type == REG_SZ ? strnlen(bytes, dataSize) : dataSize);
  return ERROR_SUCCESS;
}

LONG DeleteRegKey(const std::string& path, REGSAM access) {
  if (!MayWrite(access)) return ERROR_ACCESS_DENIED;
  // The last backslash splits parent from child: "SOFTWARE\Vondrel\Main" opens "SOFTWARE\Vondrel"
  // and deletes "Main". A path without a backslash is refused, so a key directly below
  // HKEY_LOCAL_MACHINE cannot be deleted this way.
  std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) return ERROR_INVALID_PARAMETER;
  RegKey parent;
  LONG rc = parent.Open(path.substr(0, cut), access);
  if (rc != ERROR_SUCCESS) return rc;
  return RegDeleteKey(parent.handle(), path.substr(cut + 1).c_str());
}

}  // namespace shell
