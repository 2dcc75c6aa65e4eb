// Splitting command lines as Windows programs read them: blanks, quotes, backslashes before
// quotes, the simpler program name, and CP932 trail bytes that look like a backslash.
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/os_info.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsByTheWindowsRules) {
  win32::SetJapaneseSystemForTest(false);
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"prog a  b\tc", {"prog", "a", "b", "c"}},
      {"  prog  ", {"prog"}},
      {R"("/opt/my tools/run" x)", {"/opt/my tools/run", "x"}},
      {R"(C:\dir\"x y" z)", {R"(C:\dir\x y)", "z"}},  // the program's backslashes are plain
      {R"(p "a b" c)", {"p", "a b", "c"}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p "")", {"p", ""}},
      {R"(p "a""b")", {"p", R"(a"b)"}},
      {R"(p a\b c\\d)", {"p", R"(a\b)", R"(c\\d)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "dir\\" next)", {"p", R"(dir\)", "next"}},
      {R"(p "open to the end)", {"p", "open to the end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLineTest, ATrailByteIsNeverABackslash) {
  // 0x95 0x5C is one character in CP932; its second byte is '\' only in ASCII.
  const std::string line = "p \x95\x5c\"x y\"";
  win32::SetJapaneseSystemForTest(true);
  EXPECT_EQ(win32::SplitCommandLine(line), (Args{"p", "\x95\x5cx y"}));
  win32::SetJapaneseSystemForTest(false);
  EXPECT_EQ(win32::SplitCommandLine(line), (Args{"p", "\x95\"x", "y"}));
  win32::SetJapaneseSystemForTest(std::nullopt);
}

}  // namespace
