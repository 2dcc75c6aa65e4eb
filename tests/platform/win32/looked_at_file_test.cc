// A name opened to be looked at: what each kind of name gives, the facts against lstat's, a look
// that stops nobody, and the handle it becomes with CreateFile's share rules and lock.
#include "platform/win32/looked_at_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win32/file_object.h"
#include "platform/win32/files.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using Seen = win32::LookedAtFile::Seen;

class LookedAtFileTest : public testsupport::SandboxedTest {};

TEST_F(LookedAtFileTest, EachKindOfNameIsSeenAsLstatSeesIt) {
  fs::create_directory(Path("d"));
  testsupport::WriteFile(Path("d/f"), "12345");
  fs::create_hard_link(Path("d/f"), Path("g"));
  fs::create_symlink("d/f", Path("link"));
  fs::create_directory_symlink("d", Path("dlink"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    Seen seen;
  } cases[] = {
      {"d/f", Seen::kOpened},       {"g", Seen::kOpened},
      {"dlink/f", Seen::kOpened},   // a link before the last part is followed, as by lstat
      {"d", Seen::kSeen},           {"fifo", Seen::kSeen},  // opened at once, not kept
      {"link", Seen::kUntold},      {"dlink", Seen::kUntold},
      {"missing", Seen::kNothing},  {"d/f/below", Seen::kNothing},
      {"missing/f", Seen::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const win32::LookedAtFile looked = win32::LookedAtFile::Open(Path(c.name));
    EXPECT_EQ(looked.seen(), c.seen);
    const std::optional<win32::FileFacts> name = win32::LookAtName(Path(c.name));
    if (c.seen == Seen::kOpened || c.seen == Seen::kSeen) {
      ASSERT_TRUE(looked.facts());
      ASSERT_TRUE(name);
      EXPECT_EQ(looked.facts()->id, name->id);
      EXPECT_EQ(looked.facts()->kind, name->kind);
      EXPECT_EQ(looked.facts()->links, name->links);
      if (name->kind == win32::FileKind::kFile) {
        EXPECT_EQ(looked.facts()->size, 5);
      }
    } else {
      EXPECT_FALSE(looked.facts());
    }
  }
  EXPECT_EQ(win32::LookedAtFile::Open("").seen(), Seen::kUntold);
}

TEST_F(LookedAtFileTest, TheLookStopsNobodyAndItsHandleSharesAsCreateFiles) {
  const std::string path = Path("doc.txt");
  testsupport::WriteFile(path, "document");
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  win32::LookedAtFile looked = win32::LookedAtFile::Open(path);
  ASSERT_EQ(looked.seen(), Seen::kOpened);

  // Only looked at: an exclusive open of ours and another process's lock are not refused.
  EXPECT_FALSE(win32::OtherProcessHolds(path));
  HANDLE exclusive = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  // As a handle it meets the exclusive one as CreateFile would.
  EXPECT_EQ(looked.TakeHandle(GENERIC_READ, all), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(exclusive);

  looked = win32::LookedAtFile::Open(path);
  EXPECT_EQ(looked.TakeHandle(GENERIC_WRITE, all), INVALID_HANDLE_VALUE) << "a look only reads";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE handle = looked.TakeHandle(GENERIC_READ, all);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(looked.TakeHandle(GENERIC_READ, all), INVALID_HANDLE_VALUE) << "taken once";
  EXPECT_TRUE(win32::OtherProcessHolds(path)) << "the handle holds the readers' lock";
  EXPECT_EQ(CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE)
      << "another opener must share the handle's reading";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  BY_HANDLE_FILE_INFORMATION information;
  ASSERT_TRUE(GetFileInformationByHandle(handle, &information));
  EXPECT_EQ(information.nFileSizeLow, 8u);
  char buffer[16];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "document");
  CloseHandle(handle);
  EXPECT_FALSE(win32::OtherProcessHolds(path));
}

}  // namespace
