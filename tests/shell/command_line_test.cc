// The command-line table (profile and service mode), the profile names that are refused, and the
// mutex names of the desktop copy and the service.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include "platform/win32/text_cp932.h"

namespace {

using Words = std::vector<std::string>;

// The rows fix how the words are read. On NT a lone word asks for service mode only when it starts
// with '-', while two or more words ask for it whatever they say ("www x y" does). The profile is
// the first word, or the second when the first starts with '-'. Off NT the service flag stays
// false, but the profile is still read.
TEST(CommandLineTest, TableOfArguments) {
  struct Row {
    Words words;
    bool isNT;
    std::string profile;
    bool service;
  } rows[] = {
      {{}, true, "default", false},
      {{"www"}, true, "www", false},
      {{"-s"}, true, "default", true},
      {{"-"}, true, "default", true},
      {{"www", "-s"}, true, "www", true},
      {{"www", "x", "y"}, true, "www", true},
      {{"-s", "www"}, true, "www", true},
      {{"-s", "www", "other"}, true, "www", true},
      {{"", "www"}, true, "default", true},
      {{"-s"}, false, "default", false},
      {{"-s", "www"}, false, "www", false},
      {{""}, true, "", false},  // an empty profile, refused by IsUsableProfileName
  };
  for (const Row& row : rows) {
    std::string shown;
    // The brackets keep an empty word visible in a failure message: {"", "www"} is shown as
    // "[][www]".
    for (const std::string& w : row.words) shown += "[" + w + "]";
    shell::CommandLine line = shell::ParseCommandLine(row.words, row.isNT);
    EXPECT_EQ(line, (shell::CommandLine{row.profile, row.service}))
        << shown << " isNT " << row.isNT << " gave " << line.ProfileName << " " << line.ServiceMode;
  }
}

// The length limit is 63 bytes. The name with a zero byte inside is built with an explicit length
// of 3, because the bare literal would end at the zero and test "a" instead.
TEST(CommandLineTest, ProfileNamesThatCannotBeAKeyOrALockFile) {
  const std::string so = cp932::Utf8ToCp932("ソ");  // 0x83 0x5C: its trail byte is no '\'
  // Pins the two bytes before the rows rely on them. "www" plus this character passes when read as
  // CP932, but is refused as single bytes because 0x5C is then a backslash.
  ASSERT_EQ(so, "\x83\x5C");
  struct Row {
    std::string name;
    bool cp932;
    bool usable;
  } rows[] = {
      {"default", false, true},
      {std::string(63, 'p'), false, true},
      {std::string(64, 'p'), false, false},
      {"", false, false},
      {"a/b", false, false},
      {"a\\b", false, false},
      {"..", false, false},
      {"a..b", false, false},
      {"a.b", false, true},
      {"a\tb", false, false},
      {"a\x7f", false, false},
      {std::string("a\0b", 3), false, false},
      {"www" + so, true, true},
      {"www" + so, false, false},
      {"www\\", true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shell::IsUsableProfileName(row.name, row.cp932), row.usable)
        << "\"" << row.name << "\" (" << row.name.size() << " bytes) cp932 " << row.cp932;
  }
}

// A named mutex is shared by all who open that name, so the two prefixes keep a desktop copy and a
// service of one profile from taking the same one.
TEST(CommandLineTest, DesktopAndServiceUseDifferentMutexes) {
  EXPECT_EQ(shell::MutexName("www", false), "Vondrelwww");
  EXPECT_EQ(shell::MutexName("www", true), "VondrelSvcwww");
}

}  // namespace
