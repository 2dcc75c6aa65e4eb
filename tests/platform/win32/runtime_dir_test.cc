// The private temporary folder of the process inside the runtime folder: made once with mode
// 0700 and found again, refused when what stands in its place is not a private folder of ours.
#include "platform/win32/runtime_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/win32/kernel_object.h"
#include "platform/win32/thread.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

// Checks the path, the mode and the refusals of the private temporary folder. Expected builds the
// path the tests compare with, from the sandbox's run folder and the process id. The tests create
// the folder and ask again, switch the runtime folder through the environment, or plant something
// unfit at that path before asking.
class PrivateTempDirectoryTest : public testsupport::SandboxedTest {
 protected:
  std::string Expected() const {
    return Path("run") + "/tmp." + std::to_string(GetCurrentProcessId());
  }
};

TEST_F(PrivateTempDirectoryTest, IsAFolderOfThisProcessClosedToOthers) {
  const std::optional<std::string> folder = win32::PrivateTempDirectory();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, Expected());
  EXPECT_TRUE(fs::is_directory(*folder));
  // perms::all is 0777, so set-id and sticky bits drop out and the rest must be exactly 0700.
  EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
  testsupport::WriteFile(*folder + "/kept", "x");
  EXPECT_EQ(win32::PrivateTempDirectory(), folder) << "found again, its files kept";
  EXPECT_TRUE(fs::exists(*folder + "/kept"));
}

TEST_F(PrivateTempDirectoryTest, KnownFolderFollowsTheRuntimeFolderNamed) {
  EXPECT_EQ(win32::KnownPrivateTempDirectory(), Expected());
  const std::string first = Path("run");
  fs::create_directory(Path("other"));
  // The variable changes between calls in one process, so a path remembered from the first call
  // would fail the next check.
  setenv("VONDREL_RUN", Path("other").c_str(), 1);
  EXPECT_EQ(win32::KnownPrivateTempDirectory(),
            Path("other") + "/tmp." + std::to_string(GetCurrentProcessId()));
  setenv("VONDREL_RUN", first.c_str(), 1);
  EXPECT_EQ(win32::KnownPrivateTempDirectory(), Expected());
}

TEST_F(PrivateTempDirectoryTest, RefusesWhatIsNotAPrivateFolder) {
  ASSERT_TRUE(win32::RuntimeDirectory());
  const std::string path = Expected();
  fs::create_directory(Path("elsewhere"));

  // The link leads to a real folder, so a check that followed it would find a directory.
  fs::create_directory_symlink(Path("elsewhere"), path);
  EXPECT_FALSE(win32::PrivateTempDirectory()) << "a link";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  fs::remove(path);

  fs::create_directory(path);
  // Sets 0750 whatever the umask left, so group access is what differs from 0700.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(win32::PrivateTempDirectory()) << "open to the group";

  fs::remove(path);
  testsupport::WriteFile(path, "");
  EXPECT_FALSE(win32::PrivateTempDirectory()) << "a file";
}

}  // namespace
