// The shell tests' store helpers.
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "shell/registry_key.h"

namespace shelltest {

Stored Dword(DWORD number) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &number, 4);
  return {REG_DWORD, bytes};
}

void PutKey(const std::string& key) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, "", 0, KEY_ALL_ACCESS, nullptr, &h,
                           nullptr),
            ERROR_SUCCESS)
      << key;
  RegCloseKey(h);
}

void Put(const std::string& key, const char* name, const Stored& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, "", 0, KEY_ALL_ACCESS, nullptr, &h,
                           nullptr),
            ERROR_SUCCESS)
      << key;
  EXPECT_EQ(RegSetValueEx(h, name, 0, value.type,
                          reinterpret_cast<const BYTE*>(value.bytes.data()),
                          static_cast<DWORD>(value.bytes.size())),
            ERROR_SUCCESS)
      << key << " " << (name ? name : "(own)");
  RegCloseKey(h);
}

std::optional<Stored> Get(const std::string& key, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD size = 0, type = 0;
  std::optional<Stored> result;
  if (RegQueryValueEx(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string bytes(size, '\0');
    if (RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) ==
        ERROR_SUCCESS) {
      bytes.resize(size);
      result = Stored{type, bytes};
    }
  }
  RegCloseKey(h);
  return result;
}

bool KeyExists(const std::string& key) {
  shell::RegKey k;
  return k.Open(key, KEY_READ) == ERROR_SUCCESS;
}

std::vector<std::string> ValueNames(const std::string& key) {
  std::vector<std::string> names;
  shell::RegKey k;
  if (k.Open(key, KEY_READ) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    shell::EnumeratedValue v;
    LONG rc = k.EnumValue(i, 1 << 16, 1 << 16, v);
    if (rc != ERROR_SUCCESS) break;
    names.push_back(v.name);
  }
  return names;
}

std::string P(const std::string& relative) {
  std::string root = "SOFTWARE\\Vondrel\\default";
  return relative.empty() ? root : root + "\\" + relative;
}

shell::LoaderEnvironment TestEnvironment() {
  shell::LoaderEnvironment env;
  env.ProfileName = "default";
  env.ComputerName = "marlid-host";
  env.CurrentDirectory = "/srv/www";
  env.LoginName = "alice";
  env.PerlProgram = "/usr/bin/perl";
  env.SetCurrentDirectory = [](const std::string&) {};
  env.Now = [] {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 17;
    t.wHour = 10;
    return t;
  };
  env.RotateLog = [](const std::string&, const char*, const SYSTEMTIME&) { return true; };
  return env;
}

}  // namespace shelltest
