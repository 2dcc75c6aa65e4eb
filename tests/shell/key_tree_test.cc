// The value table as the option pages use it: a row found by its field writes the field back in
// its row's kind, and the loader reads it again.
#include "shell/key_tree.h"

#include <gtest/gtest.h>

#include "sandbox.h"
#include "shell/settings_loader.h"
#include "shell/value_reader.h"
#include "store_fixture.h"

namespace {

using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Sz;

class KeyTreeTest : public testsupport::SandboxedTest {};

TEST_F(KeyTreeTest, FieldsWriteBackInTheirKind) {
  shell::Settings s;
  s.KeyAccess = shell::kAdministratorAccess;
  shell::LoadSettings(s, shelltest::TestEnvironment());
  s.Sort = 0;
  s.KeepAliveTimeout = 30;
  s.CacheMinSize = 1024;
  s.CacheLastModifiedFactor = 0.35;
  s.ErrorLog = 0;
  s.LogClear = 113;
  for (const shell::FieldRef& field :
       {shell::FieldRef(&shell::Settings::Sort), shell::FieldRef(&shell::Settings::KeepAliveTimeout),
        shell::FieldRef(&shell::Settings::CacheMinSize),
        shell::FieldRef(&shell::Settings::CacheLastModifiedFactor),
        shell::FieldRef(&shell::Settings::ErrorLog), shell::FieldRef(&shell::Settings::LogClear)}) {
    const shell::ValueDef* def = shell::FindValueDef(field);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(shell::StoreValue(s, *def), ERROR_SUCCESS) << def->key << " " << def->name;
  }
  EXPECT_EQ(Get(P("Index"), "Sort"), Sz("Off"));
  EXPECT_EQ(Get(P("Connection"), "KeepAliveTimeout"), Sz("30"));
  EXPECT_EQ(Get(P("Cache"), "CacheMinSize"), (shelltest::Stored{REG_BINARY, std::string("\0\4\0\0", 4)}));
  EXPECT_EQ(Get(P("Cache"), "CacheLastModifiedFactor"), Dword(35));
  EXPECT_EQ(Get(P("Log"), "Error"), Sz("Off"));  // the row that wins over ErrorLog's own value
  EXPECT_EQ(Get(P("ErrorLog"), nullptr), Sz("On"));
  EXPECT_EQ(Get(P("Log"), "LogClear"), Dword(113));

  shell::Settings again;
  again.KeyAccess = shell::kReadOnlyAccess;
  shell::LoadSettings(again, shelltest::TestEnvironment());
  EXPECT_EQ(again.Sort, 0);
  EXPECT_EQ(again.KeepAliveTimeout, 30);
  EXPECT_EQ(again.CacheMinSize, 1024u);
  EXPECT_DOUBLE_EQ(again.CacheLastModifiedFactor, 0.35);
  EXPECT_EQ(again.ErrorLog, 0);
  EXPECT_EQ(again.LogClear, 113u);

  // A writer with the read-only mask is refused.
  again.Sort = 1;
  EXPECT_EQ(shell::StoreValue(again, *shell::FindValueDef(&shell::Settings::Sort)),
            ERROR_ACCESS_DENIED);
}

}  // namespace
