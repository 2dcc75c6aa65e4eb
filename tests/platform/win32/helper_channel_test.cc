// The helper's channel: the profile's private folder, a mailslot's messages and its stale
// socket replaced, names too long for a socket refused, and named blocks made once, 0600,
// shared between two mappings and removed by their maker.
#include "platform/win32/helper_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/win32/win32_errors.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

using HelperChannelTest = testsupport::SandboxedTest;

TEST_F(HelperChannelTest, EachProfileHasAPrivateFolderOfItsOwn) {
  const std::optional<std::string> one = win32::HelperFolder("Default");
  const std::optional<std::string> two = win32::HelperFolder("Other");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one, Path("run") + "/helper.Default");
  EXPECT_NE(*one, *two);
  // The mask drops the set-id and sticky bits, and the rest must be exactly 0700.
  EXPECT_EQ(fs::status(*one).permissions() & fs::perms::all, fs::perms::owner_all);
  // A slash would turn the profile name into two path components.
  EXPECT_FALSE(win32::HelperFolder("a/b"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  // Read permission for the group is enough for a refusal, even though the same call accepted this
  // folder before.
  fs::permissions(*two, fs::perms::group_read, fs::perm_options::add);
  EXPECT_FALSE(win32::HelperFolder("Other")) << "a folder others may enter";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(HelperChannelTest, AMailslotKeepsMessagesApartAndReplacesAStaleSocket) {
  const std::string folder = *win32::HelperFolder("Default");
  // Writing does not create the slot; without a reader the message is refused.
  EXPECT_FALSE(win32::WriteMailslot(folder, "helper", "NT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(win32::IsMailslotRead(folder, "helper"));
  {
    std::optional<win32::Mailslot> slot = win32::Mailslot::Create(folder, "helper");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(win32::IsMailslotRead(folder, "helper"));
    EXPECT_FALSE(win32::Mailslot::Create(folder, "helper")) << "its reader still reads";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The refused second Create must leave the first reader's socket in place, or these messages
    // would not arrive.
    EXPECT_TRUE(win32::WriteMailslot(folder, "helper", "NT"));
    EXPECT_TRUE(win32::WriteMailslot(folder, "helper", "STOP"));
    // Two writes come back as two reads in the same order, never joined as "NTSTOP".
    EXPECT_EQ(slot->Read(1000), "NT");
    EXPECT_EQ(slot->Read(1000), "STOP");
    // Both messages are taken, so a read with no wait returns empty.
    EXPECT_FALSE(slot->Read(0));
  }
  EXPECT_FALSE(fs::exists(folder + "/helper")) << "removed with its reader";

  // A socket file whose reader was killed (nothing removed it).
  const int stale = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder + "/helper").c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound Unix socket leaves its file in the folder, just as a killed process does.
  close(stale);
  EXPECT_TRUE(fs::exists(folder + "/helper"));
  EXPECT_FALSE(win32::IsMailslotRead(folder, "helper")) << "nobody reads a stale socket";
  // The same call was refused while a reader lived. Here the leftover file is replaced and the new
  // slot works.
  std::optional<win32::Mailslot> slot = win32::Mailslot::Create(folder, "helper");
  ASSERT_TRUE(slot);
  EXPECT_TRUE(win32::WriteMailslot(folder, "helper", "NT"));
  EXPECT_EQ(slot->Read(1000), "NT");

  // The 100 letters and "/helper" make 107 bytes, so with the sandbox folder in front the path
  // exceeds the 108 bytes of sun_path on Linux. The folder does exist, which leaves the length as
  // the reason for the refusal.
  const std::string deep = Path(std::string(100, 'd'));
  fs::create_directory(deep);
  EXPECT_FALSE(win32::Mailslot::Create(deep, "helper"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(HelperChannelTest, ANamedBlockIsMadeOnceSharedAndRemovedByItsMaker) {
  const std::string folder = *win32::HelperFolder("Default");
  {
    std::optional<win32::NamedSharedMemory> made =
        win32::NamedSharedMemory::Create(folder, "cmdline0", 1024);
    ASSERT_TRUE(made);
    EXPECT_EQ(fs::status(folder + "/cmdline0").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(win32::NamedSharedMemory::Create(folder, "cmdline0", 1024));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Asking for 4096 bytes of a 1024-byte block is refused, since a mapping of that size would
    // reach past its end.
    EXPECT_FALSE(win32::NamedSharedMemory::Open(folder, "cmdline0", 4096)) << "too small";

    std::optional<win32::NamedSharedMemory> opened =
        win32::NamedSharedMemory::Open(folder, "cmdline0", 1024);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Flag(), '\0');
    // Written through one mapping and read through the other, which works only if both show the
    // same memory.
    std::strcpy(made->data(), "\"/bin/prog\" \"a\"");
    EXPECT_STREQ(opened->data(), "\"/bin/prog\" \"a\"");
    opened->SetFlag('\0');
    EXPECT_EQ(made->Flag(), '\0');
  }
  // Locals are destroyed in reverse order, so the opened mapping goes first and then the maker,
  // which removes the file.
  EXPECT_FALSE(fs::exists(folder + "/cmdline0"));
  EXPECT_FALSE(win32::NamedSharedMemory::Open(folder, "cmdline0", 1024));
}

}  // namespace
