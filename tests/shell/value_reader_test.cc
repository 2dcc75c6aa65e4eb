// The value readers' rules as one table (each kind against a missing key, a missing value, the
// wrong kind, texts too long and "ON" versus "On"), the read-only mask, WriteOnOff and
// IsAdministrator.
#include "shell/value_reader.h"

#include <gtest/gtest.h>

#include "sandbox.h"
#include "store_fixture.h"

namespace {

using shelltest::Dword;
using shelltest::Get;
using shelltest::Put;
using shelltest::Stored;
using shelltest::Sz;

// Own: the key's own switch; Switch: a named one.
enum class Kind { Own, Switch, Dword, Number, Text, NonEmpty, Forced, Path };

// One row is one reader call: what the store holds before, the default passed in, then the
// expected output, return value and stored value afterwards. A row gives "" or 0 for the side its
// reader does not fill, because number and text are both compared for each row.
struct Case {
  const char* label;
  Kind kind;
  const char* name;              // null: the key's own value
  bool keyExists;
  std::optional<Stored> stored;  // none: the value is missing
  long long defNumber;
  const char* defText;
  long long wantNumber;
  const char* wantText;
  // The readers do not agree on what 1 means. With a missing key, the dword and number readers
  // return 1 and the switch, text and path readers 0; with the key there but the value missing, it
  // is the other way round. A caller cannot treat the results alike.
  int wantResult;                // -1: the reader has no result
  // A missing named value is filled with the default, but a missing own value stays missing after
  // the number and text readers; the own switch is the one own value that gets written.
  std::optional<Stored> after;   // none: no value afterwards
  // The default initializer lets rows leave this out; the row with "/srv/www/" shows that joining
  // "errors.log" does not double the slash.
  const char* documentRoot = "/srv/www";
};

// RulesTable appends the row's index to this path, while the other tests use it as it stands.
const std::string kKey = "SOFTWARE\\Test\\Key";
const std::string kLong70(70, 'x');
// Digits on purpose: a text cut to fit would still read as a number, so getting 80 shows that the
// default was taken.
const std::string kLong2000(2000, '7');
const std::string kTenKiB(10240, 'y');

// Wrong kinds are read by their raw bytes. The text "ab" is 0x61 0x62, which as a little-endian
// dword is 0x6261, while five bytes do not fit a dword and give way to the default. Dword 80
// starts with the byte 'P', so as number text it is 0, and dword 0x41 followed by zero bytes is
// the text "A". For paths, only the first doubled slash is mended: "/a//b//c" becomes "/a/b//c"
// and is stored that way.
const Case kCases[] = {
    {"own switch key missing", Kind::Own, nullptr, false, {}, 1, "", 1, "", -1, Sz("On")},
    {"own switch ON rewritten", Kind::Own, nullptr, true, Sz("ON"), 0, "", 0, "", -1, Sz("Off")},
    {"own switch on rewritten", Kind::Own, nullptr, true, Sz("on"), 1, "", 1, "", -1, Sz("On")},
    {"own switch Off kept", Kind::Own, nullptr, true, Sz("Off"), 1, "", 0, "", -1, Sz("Off")},
    {"own switch number rewritten", Kind::Own, nullptr, true, Dword(1), 1, "", 1, "", -1, Sz("On")},
    {"own switch value missing", Kind::Own, nullptr, true, {}, 1, "", 1, "", -1, Sz("On")},
    {"switch key missing", Kind::Switch, "Sort", false, {}, 1, "", 1, "", 0, Sz("On")},
    {"switch value missing", Kind::Switch, "Sort", true, {}, 0, "", 0, "", 1, Sz("Off")},
    {"switch ON kept as Off", Kind::Switch, "Sort", true, Sz("ON"), 1, "", 0, "", 1, Sz("ON")},
    {"switch On", Kind::Switch, "Sort", true, Sz("On"), 0, "", 1, "", 1, Sz("On")},
    {"switch 70 bytes unreadable", Kind::Switch, "Sort", true, Sz(kLong70), 1, "", 1, "", 1,
     Sz("On")},
    {"switch number kept as Off", Kind::Switch, "Sort", true, Dword(1), 1, "", 0, "", 1, Dword(1)},
    {"dword key missing", Kind::Dword, "Max", false, {}, 7, "", 7, "", 1, Dword(7)},
    {"dword value missing", Kind::Dword, "Max", true, {}, 7, "", 7, "", 0, Dword(7)},
    {"dword 5 bytes replaced", Kind::Dword, "Max", true, Stored{REG_BINARY, "12345"}, 7, "", 7,
     "", 0, Dword(7)},
    {"dword text read as bytes", Kind::Dword, "Max", true, Sz("ab"), 7, "", 0x6261, "", 0,
     Sz("ab")},
    {"number key missing", Kind::Number, "Port", false, {}, 80, "", 80, "", 1, Sz("80")},
    {"number own value missing", Kind::Number, nullptr, true, {}, 80, "", 80, "", 0, {}},
    {"number dword read as text", Kind::Number, "Port", true, Dword(80), 8, "", 0, "", 0,
     Dword(80)},
    {"number atoi", Kind::Number, "Port", true, Sz(" -12abc"), 8, "", -12, "", 0, Sz(" -12abc")},
    {"number too long", Kind::Number, "Port", true, Sz(kLong2000), 80, "", 80, "", 0, Sz("80")},
    {"text key missing", Kind::Text, "Name", false, {}, 0, "def", 0, "def", 0, Sz("def")},
    {"text own value missing", Kind::Text, nullptr, true, {}, 0, "def", 0, "def", 1, {}},
    {"text 15 bytes fit 16", Kind::Text, "Name", true, Sz("123456789012345"), 0, "def", 0,
     "123456789012345", 1, Sz("123456789012345")},
    {"text 16 bytes leave no room", Kind::Text, "Name", true, Sz("1234567890123456"), 0, "def", 0,
     "def", 1, Sz("def")},
    {"text 10 KiB replaced", Kind::Text, "Name", true, Sz(kTenKiB), 0, "def", 0, "def", 1,
     Sz("def")},
    {"text own too long in memory", Kind::Text, nullptr, true, Sz(kTenKiB), 0, "def", 0, "def", 1,
     Sz(kTenKiB)},
    {"text dword read as text", Kind::Text, "Name", true, Dword(0x41), 0, "def", 0, "A", 1,
     Dword(0x41)},
    {"text empty kept", Kind::Text, "Name", true, Sz(""), 0, "def", 0, "", 1, Sz("")},
    {"non-empty replaces empty", Kind::NonEmpty, "Name", true, Sz(""), 0, "def", 0, "def", 1,
     Sz("def")},
    {"non-empty own stays empty", Kind::NonEmpty, nullptr, true, Sz(""), 0, "def", 0, "", 1,
     Sz("")},
    {"forced replaces", Kind::Forced, "Name", true, Sz("old"), 0, "def", 0, "def", 1, Sz("def")},
    {"path joined once", Kind::Path, "Errors", true, {}, 0, "errors.log", 0,
     "/srv/www/errors.log", 1, Sz("/srv/www/errors.log")},
    {"path root ends in slash", Kind::Path, "Errors", true, {}, 0, "errors.log", 0,
     "/srv/www/errors.log", 1, Sz("/srv/www/errors.log"), "/srv/www/"},
    {"path absolute default", Kind::Path, "Errors", false, {}, 0, "/var/log/e.log", 0,
     "/var/log/e.log", 0, Sz("/var/log/e.log")},
    {"path first doubled pair", Kind::Path, "Errors", true, Sz("/a//b//c"), 0, "e.log", 0,
     "/a/b//c", 1, Sz("/a/b//c")},
    {"path relative doubled pair", Kind::Path, "Errors", true, Sz("logs//e.log"), 0, "e.log", 0,
     "logs/e.log", 1, Sz("logs/e.log")},
    {"path URL kept", Kind::Path, "404File", true, Sz("http://other.example//404.html"), 0,
     "404.html", 0, "http://other.example//404.html", 1, Sz("http://other.example//404.html")},
    {"path URL with a long scheme kept", Kind::Path, "404File", true,
     Sz("svn+ssh.1-x://h/p"), 0, "404.html", 0, "svn+ssh.1-x://h/p", 1,
     Sz("svn+ssh.1-x://h/p")},
    {"path not a scheme mended", Kind::Path, "404File", true, Sz("1http://h/p"), 0, "404.html", 0,
     "1http:/h/p", 1, Sz("1http:/h/p")},
};

class ValueReaderTest : public testsupport::SandboxedTest {};

TEST_F(ValueReaderTest, RulesTable) {
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // Each row gets a key of its own, so a row with a missing key or value never finds what an
    // earlier row left behind.
    std::string key = kKey + std::to_string(n++);
    // This matters for rows without a stored value; Put creates the key itself when there is one.
    if (c.keyExists) shelltest::PutKey(key);
    if (c.stored) Put(key, c.name, *c.stored);
    std::string documentRoot = c.documentRoot;
    shell::ValueReader reader(shell::kAdministratorAccess, documentRoot);
    long long number = 0;
    std::string text;
    // Stays -1 for the own switch, whose call below assigns no result.
    int result = -1;
    BYTE flag = 0;
    DWORD dw = 0;
    int num = 0;
    switch (c.kind) {
      case Kind::Own:
        reader.ReadSwitch(key, flag, static_cast<BYTE>(c.defNumber));
        number = flag;
        break;
      case Kind::Switch:
        // This reader takes one path whose last part is the value's name: for row 6,
        // "SOFTWARE\Test\Key6\Sort" is the value Sort of Key6. A Switch row therefore needs a
        // name, as a null one cannot be appended.
        result = reader.ReadSwitchValue(key + "\\" + c.name, flag, static_cast<BYTE>(c.defNumber));
        number = flag;
        break;
      case Kind::Dword:
        result = reader.ReadDword(key, c.name, dw, static_cast<DWORD>(c.defNumber));
        number = dw;
        break;
      case Kind::Number:
        result = reader.ReadNumberText(key, c.name, num, static_cast<int>(c.defNumber));
        number = num;
        break;
      case Kind::Text:
        // The limit of 16 counts the terminating zero: 15 bytes are returned whole, 16 are
        // replaced by the default.
        result = reader.ReadText(key, c.name, text, 16, c.defText);
        break;
      case Kind::NonEmpty:
        result = reader.ReadTextNonEmpty(key, c.name, text, 16, c.defText);
        break;
      case Kind::Forced:
        result = reader.ReadTextForced(key, c.name, text, 16, c.defText);
        break;
      case Kind::Path:
        // A wider limit than for the texts, since several expected paths are longer than 15 bytes.
        result = reader.ReadPath(key, c.name, text, 256, c.defText);
        break;
    }
    EXPECT_EQ(number, c.wantNumber);
    EXPECT_EQ(text, c.wantText);
    EXPECT_EQ(result, c.wantResult);
    std::optional<Stored> after = Get(key, c.name);
    // Must stop here on a mismatch, because c.after is dereferenced below. ASSERT leaves the whole
    // test, so the remaining rows do not run either.
    ASSERT_EQ(after.has_value(), c.after.has_value());
    if (after) {
      EXPECT_EQ(after->type, c.after->type);
      EXPECT_EQ(after->bytes, c.after->bytes);
    }
    // With the administrator mask even a row that began without its key ends with one; Get above
    // only opens keys, so it cannot have made it.
    EXPECT_TRUE(shelltest::KeyExists(key));
  }
}

TEST_F(ValueReaderTest, ReadOnlyMaskWritesNothing) {
  // "ON" and "/a//b" are both values that the administrator mask would rewrite, so an unchanged
  // store shows the mask at work.
  Put(kKey, nullptr, Sz("ON"));
  Put(kKey, "Path", Sz("/a//b"));
  // Taken after the two Puts, so whatever differs at the end was written by the readers.
  std::string before = testsupport::ReadFile(HklmPath());
  std::string root = "/srv/www";
  shell::ValueReader reader(shell::kReadOnlyAccess, root);
  BYTE flag = 0;
  reader.ReadSwitch(kKey, flag, 1);
  EXPECT_EQ(flag, 1);
  std::string text;
  EXPECT_TRUE(reader.ReadPath(kKey, "Path", text, 256, "x.log"));
  EXPECT_EQ(text, "/a/b");
  DWORD number = 0;
  // The defaults and the results for a missing key are the same as in the table; only the writing
  // is left out.
  EXPECT_TRUE(reader.ReadDword(kKey + "\\Missing", "Count", number, 4));
  EXPECT_EQ(number, 4u);
  EXPECT_FALSE(reader.ReadText(kKey + "\\Missing", "Name", text, 64, "d"));
  EXPECT_EQ(text, "d");
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), before);
  EXPECT_FALSE(shelltest::KeyExists(kKey + "\\Missing"));
}

// Each value read as something else than it says leaves one note; clean values and missing ones
// leave none.
TEST_F(ValueReaderTest, ValuesReadAsSomethingElseAreNoted) {
  // Notes name the key from below the profile "p", so this one appears as ServerPort. A value's
  // name follows after a space, a subkey after a backslash.
  const std::string key = "SOFTWARE\\Vondrel\\p\\ServerPort";
  Put(key, nullptr, Sz("80a81"));
  Put(key, "Ssl", Sz("443"));
  // A negative number is read in full, so it counts as clean and leaves no note.
  Put(key, "Proxy", Sz("-8"));
  Put(key, "ProxyServer", Sz("on"));
  Put(key, "SslServer", Sz("Off"));
  Put(key + "\\Own", nullptr, Sz("yes"));
  Put(key + "\\Kept", nullptr, Sz("On"));
  std::string root = "/srv/www";
  shell::ValueReader reader(shell::kAdministratorAccess, root);
  std::vector<std::string> notes;
  // Has to come before the reads, as the notes are collected while they run.
  reader.NoteReadingsIn(&notes);
  int number = 0;
  BYTE flag = 0;
  reader.ReadNumberText(key, nullptr, number, 80);
  EXPECT_EQ(number, 80);
  reader.ReadNumberText(key, "Ssl", number, 1);
  reader.ReadNumberText(key, "Proxy", number, 1);
  reader.ReadNumberText(key, "Missing", number, 1);
  reader.ReadSwitchValue(key + "\\ProxyServer", flag, 1);
  EXPECT_EQ(flag, 0);
  reader.ReadSwitchValue(key + "\\SslServer", flag, 1);
  // The two switch readers treat odd text differently. ReadSwitch falls back to its default, here
  // 1, and rewrites the value; ReadSwitchValue above takes anything readable but "On" as Off and
  // leaves it stored.
  reader.ReadSwitch(key + "\\Own", flag, 1);
  EXPECT_EQ(flag, 1);
  reader.ReadSwitch(key + "\\Kept", flag, 0);
  reader.ReadSwitch(key + "\\New", flag, 0);
  // The notes stand in the order of the calls, not in the order of the Puts.
  EXPECT_EQ(notes, (std::vector<std::string>{"ServerPort \"80a81\" read as 80",
                                             "ServerPort ProxyServer \"on\" read as Off",
                                             "ServerPort\\Own \"yes\" read as On (rewritten)"}));
}

TEST_F(ValueReaderTest, WriteOnOffOpensButNeverCreates) {
  EXPECT_EQ(shell::WriteOnOff(shell::kAdministratorAccess, kKey, "Sort", 1), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(shelltest::KeyExists(kKey));
  shelltest::PutKey(kKey);
  EXPECT_EQ(shell::WriteOnOff(shell::kAdministratorAccess, kKey, "Sort", 1), ERROR_SUCCESS);
  // A null name writes the key's own value and leaves "Sort" alone.
  EXPECT_EQ(shell::WriteOnOff(shell::kAdministratorAccess, kKey, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(Get(kKey, "Sort"), Sz("On"));
  EXPECT_EQ(Get(kKey, nullptr), Sz("Off"));
  // The refused write asks for Off, so the "On" still found below is the earlier value.
  EXPECT_EQ(shell::WriteOnOff(shell::kReadOnlyAccess, kKey, "Sort", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get(kKey, "Sort"), Sz("On"));
}

TEST_F(ValueReaderTest, AdministratorWhenTheStoreMayBeWritten) {
  EXPECT_TRUE(shell::IsAdministrator(nullptr));
  EXPECT_EQ(shell::AdministratorMessage(true), std::string("You should be Administrator to change options."));
}

// Leading spaces and a sign are accepted, reading stops at the first non-digit, and a text without
// digits gives 0. Numbers out of range stop at the limits of int, a case that the standard atoi
// leaves undefined.
TEST(AtoiText, AsTheRunTimeReadsIt) {
  EXPECT_EQ(shell::AtoiText("  +42x"), 42);
  EXPECT_EQ(shell::AtoiText("abc"), 0);
  EXPECT_EQ(shell::AtoiText("-"), 0);
  EXPECT_EQ(shell::AtoiText("99999999999"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so negating it would give a
  // wider type.
  EXPECT_EQ(shell::AtoiText("-99999999999"), -2147483647 - 1);
}

}  // namespace
