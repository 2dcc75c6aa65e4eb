// Loading libraries: the Win32 codes of a missing library or export, load counts and unloading,
// and the name map from the Windows names to our shared objects.
#include "platform/win32/dynamic_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sandbox.h"

namespace {

std::string FixturePath() { return testsupport::BinaryDir() + "/libwin32_test_library.so"; }

// The kernel lists each mapped file by its path in this table, so the check does not depend on the
// load counts under test. It is a plain substring search.
bool Mapped(const std::string& path) {
  return testsupport::ReadFile("/proc/self/maps").find(path) != std::string::npos;
}

using AnswerFn = int (*)(int);

class DynamicLibraryTest : public testsupport::SandboxedTest {
 protected:
  // Both overrides outlive a test body, and a failed ASSERT leaves the body early, so they are
  // undone here. The name's case does not matter: the override set as "torlan.dll" below is the
  // same entry.
  void TearDown() override {
    win32::SetLibraryFolderForTest(std::nullopt);
    win32::SetLibraryPathForTest("TORLAN.DLL", std::nullopt);
    SandboxedTest::TearDown();
  }
};

TEST_F(DynamicLibraryTest, MissingLibrariesAndExportsGiveTheirCodes) {
  HMODULE module = LoadLibrary(FixturePath().c_str());
  ASSERT_NE(module, nullptr) << win32::LastLibraryError();
  auto answer = win32::GetProcAddressAs<AnswerFn>(module, "FixtureAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(41), 42);

  // A plain dlsym on a library's handle also searches the libraries it depends on, so it would
  // find malloc in libc. GetProcAddress has to answer for the module's own exports alone.
  struct Case {
    const char* name;
    const char* why;
  } missingExports[] = {
      {"NoSuchExport", "not defined anywhere"},
      {"malloc", "defined only by a library it depends on"},
  };
  for (const Case& c : missingExports) {
    // Cleared first, so that a code left by an earlier call cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, c.name), nullptr) << c.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << c.name;
  }
  EXPECT_TRUE(FreeLibrary(module));

  testsupport::WriteFile(Path("text.so"), "not a shared object\n");
  // Three different failures share one code: a path with no file, a file that is there but is no
  // shared object, and a bare name without a folder.
  for (const std::string& name : {Path("missing.so"), Path("text.so"), std::string("bare.dll")}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    EXPECT_FALSE(win32::LastLibraryError().empty());
  }
  EXPECT_EQ(GetProcAddress(nullptr, "FixtureAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DynamicLibraryTest, EveryLoadNeedsItsFreeAndTheLastOneUnloads) {
  // The count is of libraries, not of loads: two loads of the fixture raise it by one, and it
  // falls back only with the second free.
  const std::size_t before = win32::LoadedLibraryCount();
  HMODULE first = LoadLibrary(FixturePath().c_str());
  HMODULE second = LoadLibrary(FixturePath().c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second) << "one library, one module";
  EXPECT_EQ(win32::LoadedLibraryCount(), before + 1);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_NE(GetProcAddress(second, "FixtureAnswer"), nullptr) << "one load is left";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(Mapped(FixturePath())) << "unloaded with the last free";
  EXPECT_EQ(win32::LoadedLibraryCount(), before);
  EXPECT_EQ(GetProcAddress(first, "FixtureAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The loader may well put the library back at its old address, so a module value taken from that
  // address could make the stale handle valid again.
  HMODULE again = LoadLibrary(FixturePath().c_str());
  EXPECT_NE(again, first) << "a stale module never names a later load";
  EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(DynamicLibraryTest, WindowsNamesMapToOurLibrariesInAnyCase) {
  EXPECT_EQ(win32::LibraryPath("TORLAN.DLL"), testsupport::BinaryDir() + "/libtorlan.so");

  // From here the mapped names resolve inside the sandbox. Names that contain a slash are expected
  // back unchanged, whatever the folder is.
  win32::SetLibraryFolderForTest(dir());
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"TORLAN.DLL", Path("libtorlan.so")},
      {"torlan.dll", Path("libtorlan.so")},
      {"Quelda.Dll", Path("libquelda.so")},
      {"osken.DLL", Path("libosken.so")},
      {"RASAPI32.DLL", Path("RASAPI32.DLL")},  // no dial-up library on Linux
      {"TORLAN.DLL.bak", Path("TORLAN.DLL.bak")},  // not a mapped name: the folder only
      {"/opt/isapi/Hello.dll", "/opt/isapi/Hello.dll"},
      {"isapi/Hello.dll", "isapi/Hello.dll"},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::LibraryPath(c.name), c.file) << c.name;

  // The link puts the fixture where TORLAN.DLL maps to. Both spellings then load one module, which
  // still takes two frees.
  ASSERT_EQ(symlink(FixturePath().c_str(), Path("libtorlan.so").c_str()), 0);
  HMODULE upper = LoadLibrary("TORLAN.DLL");
  HMODULE lower = LoadLibrary("torlan.dll");
  ASSERT_NE(upper, nullptr) << win32::LastLibraryError();
  EXPECT_EQ(upper, lower);
  EXPECT_NE(GetProcAddress(upper, "FixtureAnswer"), nullptr);
  EXPECT_TRUE(FreeLibrary(upper));
  EXPECT_TRUE(FreeLibrary(lower));

  // The folder override goes first, so the path set for the single name is what decides. It is set
  // in lower case and asked for in upper case.
  win32::SetLibraryFolderForTest(std::nullopt);
  win32::SetLibraryPathForTest("torlan.dll", FixturePath());
  EXPECT_EQ(win32::LibraryPath("TORLAN.DLL"), FixturePath()) << "the test's own file";
}

}  // namespace
