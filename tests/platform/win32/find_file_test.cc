// Folder listings: which names a pattern finds (the file itself beside its ".*" variants, '?'
// taken literally), their sorted order, the facts of each entry, the entries left out, the
// conversion of names on a Japanese system, and the error codes.
#include "platform/win32/find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/kernel_object.h"
#include "platform/win32/os_info.h"
#include "platform/win32/sys.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/time_zone.h"
#include "sandbox.h"

namespace {

// Runs the search calls on real files and compares whole lists, so a missing, extra or misplaced
// name fails the test. List takes one search from FindFirstFile through FindNextFile to FindClose
// and checks that it ended because the entries ran out. FailureOf goes through List and hands back
// the error code of a search that never started. Tests that need the entry data or the handle make
// the calls themselves and close what they open.
class FindFileTest : public testsupport::SandboxedTest {
 protected:
  // The names a pattern lists, in order; empty with *error set when FindFirstFile fails.
  std::vector<std::string> List(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
      // Read at once, because a later call may replace the last error. No handle was given out, so
      // there is nothing to close.
      if (error != nullptr) *error = GetLastError();
      return names;
    }
    // FindFirstFile has already filled in the first entry, so the name is taken before
    // FindNextFile overwrites it.
    do {
      names.push_back(data.cFileName);
    } while (FindNextFile(find, &data));
    // Checked before FindClose, which may set an error of its own. Any other code would mean the
    // listing broke off early.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
  }
  DWORD FailureOf(const std::string& pattern) {
    DWORD error = 0;
    // A search that finds something leaves the code at 0, so the caller's comparison fails as well
    // as this one.
    EXPECT_TRUE(List(pattern, &error).empty()) << pattern;
    return error;
  }
};

using Names = std::vector<std::string>;

TEST_F(FindFileTest, DotStarListsTheFileAndItsVariantsSortedByName) {
  // Written out of order, so that creation order cannot pass for sorting. index.htmlx and
  // index.htm are near misses that the pattern must not take.
  for (const char* name : {"index.html.ja", "index.html", "index.html.en.gz", "index.html.en",
                           "index.htmlx", "index.htm", "other.html"}) {
    testsupport::WriteFile(Path(name), name);
  }
  std::filesystem::create_directory(Path("index.html.d"));
  // index.html matches although no dot follows it, and a folder counts like a file. A name that
  // begins another comes first, as index.html.en does before index.html.en.gz.
  EXPECT_EQ(List(Path("index.html.*")), (Names{"index.html", "index.html.d", "index.html.en",
                                               "index.html.en.gz", "index.html.ja"}));
  // Without the file itself only the variants are found.
  std::filesystem::remove(Path("index.html"));
  EXPECT_EQ(List(Path("index.html.*")),
            (Names{"index.html.d", "index.html.en", "index.html.en.gz", "index.html.ja"}));
  EXPECT_EQ(List(Path("*.ja")), (Names{"index.html.ja"}));
  // Each List above closed its search, so a handle still counted here was leaked.
  EXPECT_EQ(win32::OpenHandleCount(), 0u);
}

// Upper-casing makes x.A and x.a equal, and then the bytes decide: 'A' is 0x41, 'a' is 0x61. '_'
// is 0x5F, between the two cases, so folding to lower case would put x._ first.
TEST_F(FindFileTest, OrderIgnoresLetterCaseAndBreaksTiesByBytes) {
  for (const char* name : {"x.c", "x.B", "x.a", "x.A", "x._"})
    testsupport::WriteFile(Path(name), "");
  // '_' sorts after the letters once they are upper-cased.
  EXPECT_EQ(List(Path("x.*")), (Names{"x.A", "x.a", "x.B", "x.c", "x._"}));
}

TEST_F(FindFileTest, QuestionMarkIsAnOrdinaryCharacter) {
  testsupport::WriteFile(Path("a?b"), "1");
  // The decoy: a '?' that stood for any character would find this file too.
  testsupport::WriteFile(Path("axb"), "2");
  EXPECT_EQ(List(Path("a?b")), (Names{"a?b"}));
  EXPECT_EQ(List(Path("a?*")), (Names{"a?b"}));
  EXPECT_EQ(FailureOf(Path("a?c")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FindFileTest, EntriesCarryAttributesSizeAndLastWriteTime) {
  const std::string big = Path("big.bin");
  testsupport::WriteFile(big, std::string(5000, 'x'));
  // The size is 2^32 + 7, which splits into a high half of 1 and a low half of 7. A size cut to 32
  // bits would lose the high half.
  std::filesystem::resize_file(big, (std::uintmax_t{1} << 32) + 7);  // sparse
  std::filesystem::last_write_time(
      big, std::filesystem::file_time_type::clock::now());  // a real time to compare with
  struct stat st;
  // The expected time is read back after the last change, since the file system may store it more
  // coarsely than the clock gave it.
  ASSERT_EQ(::stat(big.c_str(), &st), 0);
  const FILETIME mtime = win32::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  std::filesystem::create_directory(Path("big.dir"));
  testsupport::WriteFile(Path("big.ro"), "r");
  std::filesystem::permissions(Path("big.ro"), std::filesystem::perms::owner_read);

  for (const std::string& pattern : {big, Path("big.*")}) {  // one name, and a listing
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE) << pattern;
    EXPECT_STREQ(data.cFileName, "big.bin");
    EXPECT_STREQ(data.cAlternateFileName, "");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 7u);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, mtime.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, mtime.dwHighDateTime);
    // The exact name ends after one entry, while the listing goes on in name order.
    if (pattern != big) {
      ASSERT_TRUE(FindNextFile(find, &data));
      EXPECT_STREQ(data.cFileName, "big.dir");
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
      ASSERT_TRUE(FindNextFile(find, &data));
      EXPECT_STREQ(data.cFileName, "big.ro");
      // The read-only attribute stands alone here and is not added to FILE_ATTRIBUTE_NORMAL.
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    }
    EXPECT_FALSE(FindNextFile(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
  }
}

TEST_F(FindFileTest, FifosAndBrokenLinksAreLeftOut) {
  testsupport::WriteFile(Path("page.html"), "");
  ASSERT_EQ(::mkfifo(Path("page.html.fifo").c_str(), 0600), 0);
  // Nothing is ever made at this target, so the link drops out. The next link leads to a real file
  // and is listed under its own name.
  std::filesystem::create_symlink(Path("nowhere"), Path("page.html.broken"));
  std::filesystem::create_symlink(Path("page.html"), Path("page.html.link"));
  EXPECT_EQ(List(Path("page.html.*")), (Names{"page.html", "page.html.link"}));
  EXPECT_EQ(FailureOf(Path("page.html.fifo")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FindFileTest, NamesAreConvertedOnAJapaneseSystem) {
  const std::string hyou = "\xE8\xA1\xA8";  // 表, whose second byte in code page 932 is '\\'
  testsupport::WriteFile(Path(hyou + ".html"), "");
  testsupport::WriteFile(Path(hyou + ".html.ja"), "");
  testsupport::WriteFile(Path(hyou + ".html.\xF0\x9F\x98\x80"), "");  // no code page 932 form
  // Switched on after the files are written, so their names on disk are UTF-8 while patterns and
  // results are in code page 932.
  win32::SetJapaneseSystemForTest(true);
  const std::string ansi = cp932::Utf8ToCp932(hyou);
  // The backslash byte is half of a character; taken as a separator it would cut the name in two.
  // The name without a code page 932 form is skipped and does not fail the listing.
  EXPECT_EQ(List(cp932::Utf8ToCp932(Path(hyou + ".html.*"))),
            (Names{ansi + ".html", ansi + ".html.ja"}));
  EXPECT_EQ(List(cp932::Utf8ToCp932(Path(hyou + ".html.ja"))), (Names{ansi + ".html.ja"}));
  // Undone so that later tests in this process do not inherit the setting. The checks above are
  // EXPECT, so a failed one still gets here.
  win32::SetJapaneseSystemForTest(std::nullopt);
}

TEST_F(FindFileTest, FailuresGiveTheWin32Codes) {
  testsupport::WriteFile(Path("a.txt"), "");
  struct Row {
    std::string pattern;
    DWORD error;
  };
  // A missing name in an existing folder gives ERROR_FILE_NOT_FOUND; a folder part that is missing
  // or is a file gives ERROR_PATH_NOT_FOUND. A star is allowed in the last part only.
  const Row rows[] = {
      {Path("b.*"), ERROR_FILE_NOT_FOUND},         {Path("b.txt"), ERROR_FILE_NOT_FOUND},
      {Path("missing/a.*"), ERROR_PATH_NOT_FOUND}, {Path("missing/a.txt"), ERROR_PATH_NOT_FOUND},
      {Path("a.txt/x.*"), ERROR_PATH_NOT_FOUND},   {Path("*/a.txt"), ERROR_INVALID_NAME},
      {dir() + "/", ERROR_FILE_NOT_FOUND},         {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Row& row : rows) EXPECT_EQ(FailureOf(row.pattern), row.error) << row.pattern;

  WIN32_FIND_DATA data;
  EXPECT_FALSE(FindNextFile(INVALID_HANDLE_VALUE, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE find = FindFirstFile(Path("a.*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(find));
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A folder that cannot be read to its end gives no listing at all, never the part read so far.
TEST_F(FindFileTest, AFolderReadFailingMidwayGivesNoListing) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) testsupport::WriteFile(Path(name), name);
  {
    win32::sys::ScopedSysFault<&win32::sys::Table::readdir> brokenRead(3, EIO);
    EXPECT_EQ(FailureOf(Path("*.txt")), static_cast<DWORD>(ERROR_GEN_FAILURE));
  }
  {
    win32::sys::ScopedSysFault<&win32::sys::Table::fdopendir> noMemory(1, ENOMEM);
    EXPECT_EQ(FailureOf(Path("*.txt")), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  }
  // Both faults ended with their blocks, and the failed searches left nothing behind that spoils
  // this one.
  EXPECT_EQ(List(Path("*.txt")), (Names{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(FindFileTest, FindCloseLeavesOtherHandlesAlone) {
  testsupport::WriteFile(Path("a.txt"), "");
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(Path("a.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // A handle of another kind is no listing: FindNextFile and FindClose refuse it and keep it open.
  HANDLE other = win32::RegisterHandle(std::make_shared<win32::KernelObject>());
  EXPECT_FALSE(FindNextFile(other, &data));
  EXPECT_FALSE(FindClose(other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Succeeds only if the refused FindClose left the handle open.
  EXPECT_TRUE(CloseHandle(other));
  EXPECT_TRUE(FindClose(find));
}

}  // namespace
