// Registry name comparison and key path splitting, with code page 932 trail bytes.
#include "platform/registry/names.h"

#include <gtest/gtest.h>

namespace registry {
namespace {

TEST(NamesTest, FoldAsciiCaseButNeverATrailByte) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"ABC", "abc", true},
      {"CGI", "Cgi", true},
      {"ABC", "ABD", false},
      {"ABC", "ABCD", false},
      {"\x83\x41", "\x83\x41", true},   // "ア"
      {"\x83\x41", "\x83\x61", false},  // 'A' / 'a' are trail bytes here, not letters
      {"x\x83\x41Z", "X\x83\x41z", true},
      {"\x83", "\x83", true},  // a lone lead byte at the end
      {"[", "{", false},       // only A-Z fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesEqual(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(FoldName(c.a) == FoldName(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(NamesTest, SplitKeyPathKeepsTrailBackslashInsideAName) {
  struct Case {
    const char* path;
    std::optional<KeyPath> names;
  } cases[] = {
      {"", KeyPath{}},
      {"SOFTWARE\\Vondrel\\default", KeyPath{"SOFTWARE", "Vondrel", "default"}},
      {"SOFTWARE\\", KeyPath{"SOFTWARE"}},
      {"A\\\x95\\\\B", KeyPath{"A", "\x95\\", "B"}},  // "表" ends in 0x5C
      {"\\A", std::nullopt},
      {"A\\\\B", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitKeyPath(c.path), c.names) << c.path;
  EXPECT_EQ(SplitKeyPath(static_cast<const char*>(nullptr)), KeyPath{});
}

}  // namespace
}  // namespace registry
