// Helpers over the Reg* calls for the registry tests.
#include "registry_test_util.h"

#include <gtest/gtest.h>

namespace registrytest {

// Wraps the Reg* calls so that tests can pass and receive names and data as strings. CreateKey
// records a gtest failure and returns an empty Handle; the others leave errors to the caller, as a
// code, nullopt or a list that ends early.
Handle CreateKey(const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  const LONG err = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, "", REG_OPTION_NON_VOLATILE,
                                  access, nullptr, &key, nullptr);
  EXPECT_EQ(err, ERROR_SUCCESS) << path;
  return Handle(err == ERROR_SUCCESS ? key : nullptr);
}

LONG SetValue(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
  // The length comes from the string, so NULs inside the data are kept and no terminator is added.
  return RegSetValueEx(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
}

std::optional<Stored> GetValue(HKEY key, const std::string& name) {
  DWORD size = 0;
  Stored s;
  // Asks for type and size first; the second call then fills a buffer of that size.
  if (RegQueryValueEx(key, name.c_str(), nullptr, &s.type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  s.bytes.resize(size);
  if (RegQueryValueEx(key, name.c_str(), nullptr, &s.type, reinterpret_cast<BYTE*>(s.bytes.data()),
                      &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  s.bytes.resize(size);
  return s;
}

namespace {

// Names from RegEnumValue or RegEnumKeyEx, index 0 up to the first failure.
template <typename Enum>
std::vector<std::string> NamesOf(Enum enumerate) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[1024];
    // Reset in each round, because the call replaces the capacity with the name's length.
    DWORD size = sizeof name;
    if (enumerate(i, name, &size) != ERROR_SUCCESS) return names;
    names.emplace_back(name, size);
  }
}

}  // namespace

std::vector<std::string> ValueNames(HKEY key) {
  return NamesOf([key](DWORD i, char* name, DWORD* size) {
    return RegEnumValue(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::string> SubkeyNames(HKEY key) {
  return NamesOf([key](DWORD i, char* name, DWORD* size) {
    return RegEnumKeyEx(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace registrytest
