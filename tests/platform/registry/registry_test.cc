// The Reg* calls: access masks, name folding, enumeration order, exact bytes, buffer sizes and
// the keys that cannot be deleted.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>

#include "platform/registry/sys.h"
#include "registry_test_util.h"
#include "sandbox.h"

namespace {

using registrytest::CreateKey;
using registrytest::GetValue;
using registrytest::Handle;
using registrytest::kReadWrite;
using registrytest::SetSz;
using registrytest::Stored;
using registrytest::SubkeyNames;
using registrytest::ValueNames;
using Names = std::vector<std::string>;

// Runs the Reg* calls in the test's own process against the sandbox's store file, whose path is
// HklmPath(). The tests build keys through the registrytest helpers, change them, and compare
// return codes, names and bytes; several also compare the file's text before and after, which
// shows that a refused call wrote nothing. Handle closes its key at the end of its scope, so inner
// blocks end the writing phase before a snapshot is taken. The last test changes the folder's
// mode, forks and replaces a system call, and it has to undo the mode and the replacement itself.
class RegistryTest : public testsupport::SandboxedTest {};

TEST_F(RegistryTest, ReadOnlyHandleRefusesEveryWrite) {
  {
    Handle full = CreateKey("SOFTWARE\\Vondrel\\p");
    ASSERT_EQ(SetSz(full, "A", "1"), ERROR_SUCCESS);
    CreateKey("SOFTWARE\\Vondrel\\p\\Leaf");
  }
  // Taken after both keys and the value exist, so the comparison at the end fails if a refused
  // call changed even one byte.
  const std::string before = testsupport::ReadFile(HklmPath());
  Handle ro = CreateKey("SOFTWARE\\Vondrel\\p", KEY_READ);  // exists: opened
  HKEY raw = nullptr;
  EXPECT_EQ(SetSz(ro, "A", "2"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetSz(ro, "New", "2"), ERROR_ACCESS_DENIED);
  // Only KEY_READ is asked for, yet the call is refused: creating a subkey needs write rights on
  // the parent handle, whatever rights the new handle would have. The same call with "Leaf"
  // succeeds below because nothing has to be created.
  EXPECT_EQ(RegCreateKeyEx(ro, "Missing", 0, "", 0, KEY_READ, nullptr, &raw, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(ro, "A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(ro, "Leaf"), ERROR_ACCESS_DENIED);
  // Reading and opening what exists stay possible.
  EXPECT_EQ(GetValue(ro, "A"), (Stored{REG_SZ, "1"}));
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(ro, "Leaf", 0, "", 0, KEY_READ, nullptr, &raw, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // A raw HKEY has no owner that closes it, unlike the Handle objects around it.
  RegCloseKey(raw);
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), before);
}

TEST_F(RegistryTest, NamesFoldAsciiCaseButNotTrailBytesAndKeepTheFirstSpelling) {
  Handle k = CreateKey("SOFTWARE\\Vondrel\\p\\CGI");
  ASSERT_EQ(SetSz(k, "ABC", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(k, "abc", "2"), ERROR_SUCCESS);                    // the same value
  // The second bytes, 0x41 and 0x61, are ASCII "A" and "a". Folding byte by byte would merge the
  // two names; after the lead byte 0x83 they belong to two-byte characters and must stay as they
  // are.
  ASSERT_EQ(SetSz(k, "\x83\x41", "katakana a"), ERROR_SUCCESS);      // "ア"
  ASSERT_EQ(SetSz(k, "\x83\x61", "katakana ti"), ERROR_SUCCESS);     // "チ", not the same
  // Four writes leave three names, and the merged one is listed as it was first written.
  EXPECT_EQ(ValueNames(k), (Names{"ABC", "\x83\x41", "\x83\x61"}));
  EXPECT_EQ(GetValue(k, "aBc"), (Stored{REG_SZ, "2"}));
  EXPECT_EQ(GetValue(k, "\x83\x41"), (Stored{REG_SZ, "katakana a"}));

  DWORD disposition = 0;
  HKEY raw = nullptr;
  // Each part of the path differs in case from the stored one, so the call has to find the key by
  // folding and report it as opened. A fresh key would also lack the value read below.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\VONDREL\\P\\Cgi", 0, "", 0, kReadWrite,
                           nullptr, &raw, &disposition),
            ERROR_SUCCESS);
  Handle cgi(raw);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(GetValue(cgi, "ABC"), (Stored{REG_SZ, "2"}));

  // "表" is 0x95 0x5C: its trail byte is no path separator.
  Handle p = CreateKey("SOFTWARE\\Vondrel\\p");
  // The literal ends in backslash, 0x95, 0x5C, backslash, "Sub". Splitting at each 0x5C would give
  // a key named 0x95 alone; the right split gives the two-byte name with "Sub" below it.
  CreateKey("SOFTWARE\\Vondrel\\p\\\x95\\\\Sub");
  EXPECT_EQ(SubkeyNames(p), (Names{"CGI", "\x95\\"}));
  const std::string file = testsupport::ReadFile(HklmPath());
  // The stored text shows the first spelling of both key and value with the data of the second
  // write; the spelling used for opening must not show up as a key of its own.
  EXPECT_NE(file.find("[SOFTWARE\\Vondrel\\p\\CGI]\n\"ABC\"=sz:\"2\"\n"), std::string::npos)
      << file;
  EXPECT_EQ(file.find("[SOFTWARE\\Vondrel\\p\\Cgi]"), std::string::npos) << file;
}

TEST_F(RegistryTest, EnumerationKeepsInsertionOrderAndAnOverwriteKeepsItsPlace) {
  Handle k = CreateKey("SOFTWARE\\Vondrel\\p\\MimeTypes");
  // "C", "A", "B" is not in sorted order, so a store that sorts its names would fail here.
  for (const char* name : {"C", "A", "B"}) ASSERT_EQ(SetSz(k, name, name), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(k, "A", "again"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(k), (Names{"C", "A", "B"}));
  // Deleting gives up the place: "C" was first and comes back last, while the overwritten "A"
  // stayed where it was.
  ASSERT_EQ(RegDeleteValue(k, "C"), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(k, "C", "back"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(k), (Names{"A", "B", "C"}));

  char name[16];
  DWORD size = sizeof name;
  // Three values have the indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(RegEnumValue(k, 3, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteValue(k, "nothing"), ERROR_FILE_NOT_FOUND);

  for (const char* sub : {"z", "y", "x"}) CreateKey(std::string("SOFTWARE\\Vondrel\\p\\") + sub);
  Handle p = CreateKey("SOFTWARE\\Vondrel\\p");
  EXPECT_EQ(SubkeyNames(p), (Names{"MimeTypes", "z", "y", "x"}));
  // The size is input and output, so it is set to the full capacity again before another call.
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(p, 4, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, ValuesComeBackByteForByte) {
  Handle k = CreateKey("SOFTWARE\\Vondrel\\p\\Index");
  // A CP932 text, a NUL inside and no terminator: exactly these bytes are stored and read back.
  const std::string title = "%s \x82\xCC\x83\x43\x83\x93\x83\x66\x83\x62\x83\x4E\x83\x58\x95\\";
  // The explicit length 4 matters: built from the literal alone, the string would stop at the
  // first NUL and hold just "a".
  const std::string withZero("a\0b\0", 4);
  ASSERT_EQ(SetSz(k, "Title_J", title), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(k, "Z", withZero), ERROR_SUCCESS);
  ASSERT_EQ(registrytest::SetValue(k, "N", REG_DWORD, std::string("\x32\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(registrytest::SetValue(k, "B", REG_BINARY, std::string("\0\x20\x03\0", 4)),
            ERROR_SUCCESS);
  // An empty value still exists. It reads back as a type with zero bytes, which differs from the
  // nullopt of a missing value.
  ASSERT_EQ(registrytest::SetValue(k, "E", REG_SZ, ""), ERROR_SUCCESS);
  EXPECT_EQ(GetValue(k, "Title_J"), (Stored{REG_SZ, title}));
  EXPECT_EQ(GetValue(k, "Z"), (Stored{REG_SZ, withZero}));
  EXPECT_EQ(GetValue(k, "N"), (Stored{REG_DWORD, std::string("\x32\0\0\0", 4)}));
  EXPECT_EQ(GetValue(k, "B"), (Stored{REG_BINARY, std::string("\0\x20\x03\0", 4)}));
  EXPECT_EQ(GetValue(k, "E"), (Stored{REG_SZ, ""}));
  // A REG_DWORD is 4 bytes of anything to a reader that asks for 4 bytes.
  DWORD number = 0;
  DWORD size = sizeof number;
  // A null data pointer asks for the size alone. The title has 3 ASCII bytes and 8 two-byte
  // characters, so the answer is 19.
  ASSERT_EQ(RegQueryValueEx(k, "Title_J", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, title.size());  // no terminator counted
  size = 4;
  // The bytes 32 00 00 00 land directly in the DWORD, which a little-endian machine reads as 0x32,
  // or 50.
  EXPECT_EQ(RegQueryValueEx(k, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 50u);
}

TEST_F(RegistryTest, ShortBuffersGiveMoreDataWithTheSizeNeeded) {
  Handle k = CreateKey("SOFTWARE\\Vondrel\\p");
  ASSERT_EQ(SetSz(k, "LongName", "0123456789"), ERROR_SUCCESS);
  BYTE data[16] = {};
  DWORD type = 0;
  // The array has 16 bytes, but the call may rely only on the size it is told, here 4. It answers
  // with the 10 bytes needed and still fills in the type.
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueEx(k, "LongName", nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_SZ);
  size = 10;  // exactly the stored length fits: no terminator is added
  EXPECT_EQ(RegQueryValueEx(k, "LongName", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "0123456789");
  EXPECT_EQ(data[10], 0);

  char name[8];
  DWORD nameSize = sizeof name;  // "LongName" needs 9 with its zero
  size = sizeof data;
  // The data buffer is large enough this time, so the error comes from the name alone.
  EXPECT_EQ(RegEnumValue(k, 0, name, &nameSize, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  char longer[9];
  nameSize = sizeof longer;
  // Now the name fits and the data does not. On return the name length is 8, without the zero,
  // although the capacity passed in had to count it.
  size = 3;
  EXPECT_EQ(RegEnumValue(k, 0, longer, &nameSize, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(nameSize, 8u);
  EXPECT_STREQ(longer, "LongName");

  CreateKey("SOFTWARE\\Vondrel\\p\\Subkey");
  // "Subkey" has 6 letters and needs 7 bytes with its zero, so a capacity of 6 is one short.
  nameSize = 6;
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
}

TEST_F(RegistryTest, MissingKeysValuesAndHandles) {
  HKEY raw = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\None", 0, KEY_READ, &raw),
            ERROR_FILE_NOT_FOUND);
  // SOFTWARE exists in every store, even one that was never written.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, kReadWrite, &raw), ERROR_SUCCESS);
  Handle software(raw);
  EXPECT_EQ(GetValue(software, "x"), std::nullopt);

  Handle gone = CreateKey("SOFTWARE\\Gone");
  ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone"), ERROR_SUCCESS);
  // The handle outlives its key: it is still a valid handle, so the error is "not found", and the
  // write does not bring the key back.
  EXPECT_EQ(SetSz(gone, "A", "1"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetValue(gone, "A"), std::nullopt);

  Handle twice = CreateKey("SOFTWARE\\Twice");
  EXPECT_EQ(RegCloseKey(twice.h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(twice.h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetSz(twice.h, "A", "1"), ERROR_INVALID_HANDLE);
  // Already closed by hand; without this the destructor would close the same handle again.
  twice.h = nullptr;
  EXPECT_EQ(SetSz(HKEY_LOCAL_MACHINE, "A", "1"), ERROR_ACCESS_DENIED);  // the root holds no values
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeleteKeyRefusesAKeyWithSubkeys) {
  CreateKey("SOFTWARE\\Vondrel\\p\\ACL\\1\\Path");
  // One call created the whole chain, so "1" still holds "Path" and cannot go yet. Deletion has to
  // run from the leaf upwards.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\p\\ACL\\1"), ERROR_ACCESS_DENIED);
  Handle acl = CreateKey("SOFTWARE\\Vondrel\\p\\ACL");
  // Removes the last part of the path only; that "1" survives is shown by its own successful
  // deletion two steps later.
  EXPECT_EQ(RegDeleteKey(acl, "1\\Path"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(acl, "1\\Path"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(acl, "1"), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(acl), Names{});
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
}

// How "not an administrator" is seen: the store's folder is not writable for this process.
TEST_F(RegistryTest, StoreThatMayNotBeWrittenRefusesWriteRights) {
  {
    Handle k = CreateKey("SOFTWARE\\Vondrel\\p");
    ASSERT_EQ(SetSz(k, "A", "1"), ERROR_SUCCESS);
  }
  const std::string before = testsupport::ReadFile(HklmPath());
  // An ordinary user owns the folder, so 0555 takes the owner's write bit away. Root gets 0755,
  // which leaves the child, running as another user, with read and search only.
  ASSERT_EQ(chmod(dir().c_str(), geteuid() == 0 ? 0755 : 0555), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // As root, become nobody: root may write anything, whatever the modes say.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(100);
    }
    // A gtest failure recorded in the child would not reach the parent, so each check sets one bit
    // of the exit code instead.
    int failures = 0;
    HKEY raw = nullptr;
    failures |= (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, kReadWrite, &raw) !=
                 ERROR_ACCESS_DENIED) << 0;
    failures |= (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\p", 0, "", 0, kReadWrite,
                                nullptr, &raw, nullptr) != ERROR_ACCESS_DENIED) << 1;
    // The key "q" does not exist, so even a request for KEY_READ would have to write the store.
    failures |= (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\q", 0, "", 0, KEY_READ,
                                nullptr, &raw, nullptr) != ERROR_ACCESS_DENIED) << 2;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\p", 0, KEY_READ, &raw) == 0) {
      failures |= (GetValue(raw, "A") != Stored{REG_SZ, "1"}) << 3;
    } else {
      failures |= 1 << 4;
    }
    // Leaves at once, without returning into the test body or running the exit handlers inherited
    // from the parent.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Restored before the assertions, because a failing ASSERT returns from the test and would leave
  // the folder read-only.
  chmod(dir().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit mask of the failed checks";
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), before);

  // A read-only file system looks the same.
  registry::Sys().faccessat = [](int, const char*, int, int) {
    errno = EROFS;
    return -1;
  };
  HKEY raw = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, kReadWrite, &raw), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &raw), ERROR_SUCCESS);
  RegCloseKey(raw);
  // The replacement would otherwise stay in place for later tests. The checks since then are
  // EXPECTs, so this line is reached even when one fails.
  registry::RestoreSysCallsForTest();
}

}  // namespace
