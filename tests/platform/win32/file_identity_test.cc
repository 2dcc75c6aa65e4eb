// The identity of names: a file's other names share it, a link is no file until followed, and
// the links of a name's last part lead to the name they stand for, relative ones read from the
// link's folder, a loop to none.
#include "platform/win32/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

class FileIdentityTest : public testsupport::SandboxedTest {};

TEST_F(FileIdentityTest, NamesOfOneFileShareItsIdentity) {
  fs::create_directory(Path("d"));
  testsupport::WriteFile(Path("d/f"), "x");
  fs::create_hard_link(Path("d/f"), Path("g"));
  fs::create_symlink("d/f", Path("link"));
  const auto file = win32::LookAtName(Path("d/f"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, win32::FileKind::kFile);
  EXPECT_EQ(file->links, 2u);
  EXPECT_EQ(win32::LookAtName(Path("g"))->id, file->id);
  const auto link = win32::LookAtName(Path("link"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, win32::FileKind::kLink);
  EXPECT_NE(link->id, file->id);
  EXPECT_EQ(win32::LookThroughName(Path("link"))->id, file->id);
  EXPECT_EQ(win32::LookThroughName(Path("d/."))->kind, win32::FileKind::kFolder);
  EXPECT_FALSE(win32::LookAtName(Path("missing")));
  EXPECT_FALSE(win32::LookAtName(""));
}

TEST_F(FileIdentityTest, FinalLinksLeadToTheNameTheyStandFor) {
  fs::create_directory(Path("d"));
  testsupport::WriteFile(Path("d/f"), "x");
  fs::create_symlink("f", Path("d/relative"));
  fs::create_symlink(Path("d/relative"), Path("absolute"));
  fs::create_symlink("not-there", Path("d/dangling"));
  fs::create_symlink("loop2", Path("loop1"));
  fs::create_symlink("loop1", Path("loop2"));
  EXPECT_EQ(win32::FollowFinalLinks(Path("d/f")), Path("d/f"));
  EXPECT_EQ(win32::FollowFinalLinks(Path("d/relative")), Path("d/f"));
  EXPECT_EQ(win32::FollowFinalLinks(Path("absolute")), Path("d/f"));
  EXPECT_EQ(win32::FollowFinalLinks(Path("d/dangling")), Path("d/not-there"));
  EXPECT_EQ(win32::FollowFinalLinks(Path("missing")), Path("missing"));
  EXPECT_FALSE(win32::FollowFinalLinks(Path("loop1")));
}

}  // namespace
