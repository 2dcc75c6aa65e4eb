// The writers' conventions against the store: keys opened and never created, On/Off and decimal
// texts without a terminating zero, and the two ways of deleting a list's old values.
#include "options/registry_writers.h"

#include <gtest/gtest.h>

#include "sandbox.h"
#include "store_fixture.h"

namespace {

using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

class RegistryWritersTest : public testsupport::SandboxedTest {};

TEST_F(RegistryWritersTest, KeysAreOpenedNeverCreatedAndTextsHaveNoTerminatingZero) {
  shell::RegKey missing;
  EXPECT_EQ(options::OpenPageKey(missing, KEY_ALL_ACCESS, "default", "Nowhere"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(shelltest::KeyExists(P("Nowhere")));

  shelltest::PutKey(P("Index"));
  shell::RegKey key;
  ASSERT_EQ(options::OpenPageKey(key, KEY_ALL_ACCESS, "default", "Index"), ERROR_SUCCESS);
  EXPECT_EQ(options::SetOnOff(key, "Sort", 1), ERROR_SUCCESS);
  EXPECT_EQ(options::SetOnOff(key, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(options::SetDecimal(key, "Timeout", -15), ERROR_SUCCESS);
  EXPECT_EQ(Get(P("Index"), "Sort"), Sz("On"));
  EXPECT_EQ(Get(P("Index"), nullptr), Sz("Off"));
  EXPECT_EQ(Get(P("Index"), "Timeout"), Sz("-15"));

  // A key opened with the read-only mask refuses the write, which is skipped.
  shell::RegKey readOnly;
  ASSERT_EQ(options::OpenPageKey(readOnly, KEY_READ, "default", "Index"), ERROR_SUCCESS);
  EXPECT_EQ(options::SetOnOff(readOnly, "Sort", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get(P("Index"), "Sort"), Sz("On"));
}

TEST_F(RegistryWritersTest, AListsOldValuesGoByKindOrByTheirNames) {
  auto fill = [](const std::string& list) {
    Put(P(list), nullptr, Sz("default"));
    Put(P(list), ".cgi", Sz("perl"));
    Put(P(list), "Count", Dword(2));
    Put(P(list), ".pl", Sz(std::string(20000, 'p')));  // longer than any reader's buffer
    Put(P(list), ".sh", Sz("sh"));
  };
  const struct {
    const char* name;
    std::function<void(const shell::RegKey&)> remove;
    std::vector<std::string> left;
  } rows[] = {
      {"texts", [](const shell::RegKey& k) { options::DeleteValuesOfKind(k, REG_SZ); }, {"Count"}},
      {"texts but the default", [](const shell::RegKey& k) { options::DeleteValuesOfKind(k, REG_SZ, true); },
       {"", "Count"}},
      {"numbers", [](const shell::RegKey& k) { options::DeleteValuesOfKind(k, REG_DWORD); },
       {"", ".cgi", ".pl", ".sh"}},
      // Names are matched without regard to case, as the store matches them.
      {"named", [](const shell::RegKey& k) { options::DeleteNamedValues(k, {".CGI", ".sh", ".gone"}); },
       {"", "Count", ".pl"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string list = std::string("Lists\\") + row.name;
    fill(list);
    shell::RegKey key;
    ASSERT_EQ(options::OpenPageKey(key, KEY_ALL_ACCESS, "default", list), ERROR_SUCCESS);
    row.remove(key);
    EXPECT_EQ(shelltest::ValueNames(P(list)), row.left);
  }
}

}  // namespace
