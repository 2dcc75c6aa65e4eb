// The built vondrel-reg tool against a store in the sandbox: add then query in the usual
// layout, export then import into an empty store, and the failures (exit 1, "ERROR: ...").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/hive_text.h"
#include "platform/registry/registry.h"
#include "registry_test_util.h"
#include "sandbox.h"
#include "terminal_text.h"

namespace {

using registrytest::CreateKey;
using registrytest::GetValue;
using registrytest::Handle;
using registrytest::Stored;

// Starts the built vondrel-reg tool as a child process and checks its exit code, output and error
// text, then reads the store back through the Reg* calls in the test's own process.
// VondrelRegTest::Tool exchanges stdin, stdout and stderr with the child through sandbox files and
// returns them as a ToolRun, whose code stays -1 unless the child exited normally. The child
// inherits the environment, so a test picks the store and the locale before it calls Tool. One
// test calls the tool's text functions directly, without a process.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

class VondrelRegTest : public testsupport::SandboxedTest {
 protected:
  // The tool's output does not depend on the locale of whoever runs the tests: a test that wants
  // a UTF-8 terminal says so.
  void SetUp() override {
    SandboxedTest::SetUp();
    // Inherited by each child that Tool starts; a test that needs another locale overwrites it
    // before the call.
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    SandboxedTest::TearDown();
  }
  // Runs the tool with these arguments, stdin from input; VONDREL_HKLM is the sandbox's store.
  ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
    // Written even when empty, so that stdin is at its end at once and a question from the tool
    // gets no answer instead of waiting for a terminal.
    testsupport::WriteFile(Path("tool.in"), input);
    const std::string tool = testsupport::BinaryDir() + "/vondrel-reg";
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open(Path("tool.in").c_str(), O_RDONLY);
      // O_TRUNC drops what an earlier run in the same test left, so a shorter output has no old
      // tail.
      const int out = open(Path("tool.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(Path("tool.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // The pointers borrow from tool and args, which live until execv replaces the process. The
      // array has to end with a null pointer.
      std::vector<char*> argv{const_cast<char*>(tool.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      // Reached only if execv fails. No test expects 127, so a tool that cannot be started shows
      // up as a wrong exit code.
      _exit(127);
    }
    ToolRun r;
    int status = 0;
    // Waiting comes before reading the files, so their contents are complete. A failed fork or a
    // death by signal leaves the code at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    r.out = testsupport::ReadFile(Path("tool.out"));
    r.err = testsupport::ReadFile(Path("tool.err"));
    return r;
  }
};

constexpr char kDone[] = "The operation completed successfully.\n";

TEST_F(VondrelRegTest, AddThenQueryInTheUsualLayout) {
  const std::string key = "HKLM\\SOFTWARE\\Vondrel\\default";
  // Holds a character whose trail byte is a backslash, and double quotes, so it tests both the
  // escaping in the store and the plain printing by query.
  const std::string title = "\x82\xCC \x95\\ \"q\"";
  const std::vector<std::vector<std::string>> adds = {
      {"add", key + "\\ServerPort", "/ve", "/d", "80"},
      {"add", key + "\\ServerPort", "/v", "Ssl", "/d", "443"},
      {"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vondrel\\default", "/v", "MAX_THREAD", "/t",
       "REG_DWORD", "/d", "50"},
      {"add", key, "/v", "HotKey", "/t", "reg_dword", "/d", "0x648"},
      {"add", key, "/v", "CacheMinSize", "/t", "REG_BINARY", "/d", "00200300"},
      {"add", key, "/v", "Title_J", "/d", title},
  };
  // The rows mix short and long root names, a type left out (stored as REG_SZ) or written in lower
  // case, and numbers in decimal and hexadecimal.
  for (const auto& args : adds) {
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 0) << args[3] << ": " << r.err;
    EXPECT_EQ(r.out, kDone);
  }
  // Without /s the key's own values are listed, but its subkeys only by path. The path shows the
  // stored spelling, not the one typed, and decimal 50 is printed as 0x32.
  ToolRun r = Tool({"query", "hklm\\software\\vondrel\\DEFAULT"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vondrel\\default\n"
            "    MAX_THREAD    REG_DWORD    0x32\n"
            "    HotKey    REG_DWORD    0x648\n"
            "    CacheMinSize    REG_BINARY    00200300\n"
            "    Title_J    REG_SZ    " + title + "\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vondrel\\default\\ServerPort\n");
  // The unnamed value is printed as "(Default)", and the key's other value, Ssl, is left out.
  r = Tool({"query", key + "\\serverport", "/ve"});
  EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vondrel\\default\\ServerPort\n"
                   "    (Default)    REG_SZ    80\n\n");
  // With /s the listing goes down the tree, so values two levels below the named key appear.
  r = Tool({"query", "HKLM\\SOFTWARE\\Vondrel", "/s"});
  EXPECT_NE(r.out.find("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vondrel\\default\\ServerPort\n"
                       "    (Default)    REG_SZ    80\n    Ssl    REG_SZ    443\n\n"),
            std::string::npos)
      << r.out;

  // What the tool wrote is what the calls read.
  Handle k = CreateKey("SOFTWARE\\Vondrel\\default", KEY_READ);
  EXPECT_EQ(GetValue(k, "Title_J"), (Stored{REG_SZ, title}));
  // 0x648 is stored with its low byte first: 48 06 00 00.
  EXPECT_EQ(GetValue(k, "HotKey"), (Stored{REG_DWORD, std::string("\x48\x06\0\0", 4)}));

  // An existing value is replaced only when the answer is yes (or with /f).
  r = Tool({"add", key, "/v", "Title_J", "/d", "x"}, "n\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "ERROR: The operation was cancelled.\n");
  EXPECT_EQ(GetValue(k, "Title_J"), (Stored{REG_SZ, title}));
  r = Tool({"add", key, "/v", "Title_J", "/d", "x"}, "yes\n");
  EXPECT_EQ(r.code, 0);
  // The handle was opened before the tool changed the store, so this also shows that an open
  // handle sees what another process wrote.
  EXPECT_EQ(GetValue(k, "Title_J"), (Stored{REG_SZ, "x"}));
}

// The store has no single code page. add keeps the bytes as typed; query shows a CP932 text in
// UTF-8 on a UTF-8 terminal and changes nothing else (UTF-8 text, bytes that are neither, any
// text on another terminal); export keeps the bytes.
TEST_F(VondrelRegTest, QueryShowsCp932TextOnAUtf8Terminal) {
  const std::string key = "HKLM\\SOFTWARE\\Vondrel\\default\\Index";
  const std::string utf8 = "%s のインデックス";  // this file is UTF-8
  // The literal is cut after some escapes because a hex escape takes in every hex digit that
  // follows: "\x83C" would be read as one number.
  const std::string cp932 = "%s \x82\xcc\x83""C\x83\x93\x83""f\x83""b\x83N\x83X";
  const std::string neither = "\xff\xfe\x80";
  const std::string overlong = "\xc0\xae";  // an over-long '.' is not UTF-8: CP932 "ﾀｮ"
  // In CP932 the bytes 0xC0 and 0xAE are two half-width katakana, U+FF80 and U+FF6E, which take
  // three bytes each in UTF-8.
  const std::string overlongShown = "\xef\xbe\x80\xef\xbd\xae";
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"J", cp932}, {"U", utf8}, {"N", neither}, {"O", overlong}}) {
    ASSERT_EQ(Tool({"add", key, "/v", name, "/d", bytes}).code, 0) << name;
  }
  Handle k = CreateKey("SOFTWARE\\Vondrel\\default\\Index", KEY_READ);
  EXPECT_EQ(GetValue(k, "J"), (Stored{REG_SZ, cp932}));
  EXPECT_EQ(GetValue(k, "U"), (Stored{REG_SZ, utf8}));

  // Only the rows J and O depend on the terminal, so they are the parameters; U and N must look
  // the same in each locale.
  auto shown = [&neither](const std::string& j, const std::string& o) {
    return "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vondrel\\default\\Index\n"
           "    J    REG_SZ    " + j + "\n"
           "    U    REG_SZ    %s のインデックス\n"
           "    N    REG_SZ    " + neither + "\n"
           "    O    REG_SZ    " + o + "\n\n";
  };
  EXPECT_EQ(Tool({"query", key}).out, shown(cp932, overlong));
  // Covers the two spellings "UTF-8" and "utf8" and a locale with a modifier after the "@".
  for (const char* locale : {"ja_JP.UTF-8", "C.utf8", "en_US.UTF-8@euro"}) {
    setenv("LC_ALL", locale, 1);
    EXPECT_EQ(Tool({"query", key}).out, shown(utf8, overlongShown)) << locale;
  }
  // Runs with the last UTF-8 locale still set, and the file holds the CP932 bytes as written-out
  // escapes, so export does not convert for the terminal.
  ASSERT_EQ(Tool({"export", key, Path("out.reg")}).code, 0);
  EXPECT_NE(testsupport::ReadFile(Path("out.reg")).find("\\x82\\xcc"), std::string::npos);
  setenv("LC_ALL", "ja_JP.eucJP", 1);
  EXPECT_EQ(Tool({"query", key}).out, shown(cp932, overlong));
}

TEST(TerminalText, LocaleAndUtf8AsTheToolReadsThem) {
  // The first of lcAll, lcCtype and lang that is neither null nor empty decides alone: "C" in
  // lcAll beats "C.UTF-8" in lang, while two empty strings are passed over. A bare "UTF-8" without
  // a locale name in front does not count.
  struct Locale {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } locales[] = {
      {nullptr, nullptr, "C.UTF-8", true},         {"", "", "ja_JP.utf8", true},
      {"C", nullptr, "C.UTF-8", false},            {nullptr, "ja_JP.SJIS", "C.UTF-8", false},
      {nullptr, nullptr, "en_US.UTF-8@euro", true}, {nullptr, nullptr, "UTF-8", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Locale& l : locales) {
    EXPECT_EQ(vondrelreg::LocaleIsUtf8(l.lcAll, l.lcCtype, l.lang), l.utf8)
        << (l.lcAll ? l.lcAll : "-") << " " << (l.lcCtype ? l.lcCtype : "-") << " "
        << (l.lang ? l.lang : "-");
  }
  // The rejected rows are two over-long forms, the surrogate U+D800, U+110000 (one past the last
  // code point), a sequence cut short, and one that starts with a continuation byte.
  struct Text {
    std::string bytes;
    bool utf8;
  } texts[] = {
      {"plain ASCII", true},       {"\xe3\x81\xae", true},     {"\xf0\x9f\x98\x80", true},
      {"\xc0\xae", false},          {"\xe0\x80\xaf", false},   {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"\xe3\x81", false},        {"\x82\xcc", false},
  };
  for (const Text& t : texts) EXPECT_EQ(vondrelreg::IsValidUtf8(t.bytes), t.utf8) << t.bytes;
  // CP932 0x82 0xCC is U+306E, in UTF-8 E3 81 AE. With the flag false the bytes pass through
  // unchanged.
  EXPECT_EQ(vondrelreg::TextForTerminal("\x82\xcc", true), "\xe3\x81\xae");
  EXPECT_EQ(vondrelreg::TextForTerminal("\x82\xcc", false), "\x82\xcc");
}

TEST_F(VondrelRegTest, ExportThenImportIntoAnEmptyStoreRoundTrips) {
  std::string every;
  // Collects the byte values 1 to 255, among them quotes, backslashes and line breaks, which would
  // break the text format if they were not escaped. The counter is an int because an 8-bit one
  // could never reach 256.
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  {
    Handle k = CreateKey("SOFTWARE\\Vondrel\\rt");
    registrytest::SetSz(k, "", "own value");
    registrytest::SetSz(k, "sz", every);
    registrytest::SetValue(k, "dw", REG_DWORD, std::string("\x32\0\0\0", 4));
    registrytest::SetValue(k, "bin", REG_BINARY, std::string("\0\xff\x20", 3));
    // A type other than the three used above has to keep its number and bytes too.
    registrytest::SetValue(k, "other", 2, "%PATH%");
    Handle sub = CreateKey("SOFTWARE\\Vondrel\\rt\\Sub");
    registrytest::SetSz(sub, "v", "1");
    // A key without values must be written out as well, or it would be lost on import.
    CreateKey("SOFTWARE\\Vondrel\\rt\\Empty");
  }
  ASSERT_EQ(Tool({"export", Path("all.reg")}).code, 0);
  // Nothing here creates the folder "empty", so the import has to cope with a store whose folder
  // is missing.
  const std::string empty = Path("empty/hklm.reg");
  ToolRun r = Tool({"--store", empty, "import", Path("all.reg")});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Tool({"--store", empty, "export", Path("again.reg")}).code, 0);
  // Equal exports show that the contents match; the next line is stricter and wants the two store
  // files to be identical, order included.
  EXPECT_EQ(testsupport::ReadFile(Path("again.reg")), testsupport::ReadFile(Path("all.reg")));
  EXPECT_EQ(testsupport::ReadFile(empty), testsupport::ReadFile(HklmPath()));

  // The key is typed in another case, but the file carries the stored spelling and the full path,
  // without the parent key's values.
  r = Tool({"export", "HKLM\\software\\vondrel\\RT\\sub", Path("sub.reg")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testsupport::ReadFile(Path("sub.reg")),
            std::string(registry::kHiveHeader) + "\n\n[SOFTWARE\\Vondrel\\rt\\Sub]\n\"v\"=sz:\"1\"\n");
  r = Tool({"export", Path("sub.reg")});  // exists, no answer
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Tool({"export", Path("sub.reg"), "/y"}).code, 0);
}

TEST_F(VondrelRegTest, FailuresExitOneWithAnErrorLineAndChangeNothing) {
  CreateKey("SOFTWARE\\Vondrel\\p");
  testsupport::WriteFile(Path("broken.reg"), "[SOFTWARE\\X]\n\"a\"=sz:\"unclosed\n");
  const std::string before = testsupport::ReadFile(HklmPath());
  // Each row gives the arguments and a piece of the expected error. 0x100000000 is one more than a
  // DWORD can hold, and "g" is not a hexadecimal digit.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"query", "HKLM\\SOFTWARE\\None"}, "The system was unable to find"},
      {{"query", "HKLM\\SOFTWARE\\Vondrel\\p", "/v", "none"}, "The system was unable to find"},
      {{"delete", "HKLM\\SOFTWARE\\None", "/f"}, "The system was unable to find"},
      {{"query", "HKCU\\Software"}, "Invalid key name"},
      {{"add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_DWORD", "/d", "0x100000000"},
       "Invalid REG_DWORD"},
      {{"add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_DWORD", "/d", "-1"}, "Invalid REG_DWORD"},
      {{"add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_BINARY", "/d", "0g"}, "Invalid REG_BINARY"},
      {{"add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_MULTI_SZ"}, "Invalid syntax"},
      {{"add", "HKLM\\SOFTWARE\\Classes\\.foo", "/v", "a", "/d", "b"}, "Access is denied."},
      {{"delete", "HKLM\\SOFTWARE", "/f"}, "Access is denied."},
      {{"query", "HKLM\\SOFTWARE", "/v", "a", "/ve"}, "Invalid syntax"},
      {{"query", "HKLM\\SOFTWARE", "/f"}, "Invalid syntax"},
      {{"frobnicate"}, "Invalid syntax"},
      {{"import", Path("missing.reg")}, "Cannot read"},
      {{"import", Path("broken.reg")}, Path("broken.reg") + ": line 2:"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    // Searching backwards from position 0 can match only at the very start, so the message must
    // begin with "ERROR: ".
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // The refused adds name the key SOFTWARE\X, so this also fails if the tool creates the key
  // before it has checked the value.
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), before);
  const ToolRun help = Tool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("export [KEY] FILE"), std::string::npos);
}

TEST_F(VondrelRegTest, DeleteRemovesAValueOrAWholeTree) {
  {
    Handle a = CreateKey("SOFTWARE\\V\\a");
    registrytest::SetSz(a, "x", "1");
    // Gives the key nested subkeys. RegDeleteKey refuses a key that has any, so the tool has to
    // work through the tree from its leaves.
    CreateKey("SOFTWARE\\V\\a\\b\\c");
    CreateKey("SOFTWARE\\V\\a\\d");
  }
  // The value was stored as "x", so the name given to /v is matched without regard to case; /f
  // skips the question.
  EXPECT_EQ(Tool({"delete", "HKLM\\SOFTWARE\\V\\a", "/v", "X", "/f"}).code, 0);
  Handle v = CreateKey("SOFTWARE\\V", KEY_READ);
  Handle a = CreateKey("SOFTWARE\\V\\a", KEY_READ);
  EXPECT_EQ(GetValue(a, "x"), std::nullopt);
  // A "no" ends with exit code 1 and leaves the tree alone, as the next line checks.
  EXPECT_EQ(Tool({"delete", "HKLM\\SOFTWARE\\V\\a"}, "no\n").code, 1);
  EXPECT_EQ(registrytest::SubkeyNames(v), std::vector<std::string>{"a"});
  // The key is still open through the handle above, which does not stop the deletion. The question
  // names it with the stored "a", although "A" was typed.
  const ToolRun r = Tool({"delete", "HKLM\\SOFTWARE\\V\\A"}, "y\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Permanently delete the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\V\\a"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(registrytest::SubkeyNames(v), std::vector<std::string>{});
}

}  // namespace
