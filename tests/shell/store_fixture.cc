// The shell tests' store helpers, and a store that does not wait for the disk.
#include "store_fixture.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdlib>
#include <cstring>

#include "shell/registry_key.h"

namespace shelltest {
namespace {

// A fresh profile rewrites the store about 330 times, and waiting for the disk is most of these
// tests' time: the fsync before each rename, and on ext4 the rename over the old file itself.
// None of them cuts a write off by a crash (the registry's own tests do, with the fsync), so the
// whole executable skips the fsync and, when the machine has a tmpfs with room and TMPDIR is not
// set, keeps its sandboxes there. The programs they start still sync.
class StoreThatDoesNotWait : public ::testing::Environment {
 public:
  void SetUp() override {
    registry::SetStoreSyncForTest(false);
    struct statfs fs {};
    constexpr unsigned long long kRoom = 1ull << 30;
    if (std::getenv("TMPDIR") == nullptr && statfs("/dev/shm", &fs) == 0 &&
        fs.f_type == TMPFS_MAGIC && 1ull * fs.f_bavail * fs.f_bsize >= kRoom) {
      setenv("TMPDIR", "/dev/shm", 1);
    }
  }
  void TearDown() override { registry::SetStoreSyncForTest(true); }
};
[[maybe_unused]] ::testing::Environment* const kStoreThatDoesNotWait =
    ::testing::AddGlobalTestEnvironment(new StoreThatDoesNotWait);

}  // namespace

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
