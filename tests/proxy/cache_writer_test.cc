// The hand-over of a cache file between writers: the later writer takes the name and the
// earlier one writes no more; a reader finds the file busy while someone writes it; the end of
// an earlier writer frees nothing of the later one's; a copy written under a part name becomes
// the copy only whole and only while it is its writer's. Threads that write and take over at once never put a block of the loser into
// the winner's file.
#include "proxy/cache_writer.h"

#include <gtest/gtest.h>

#include "sandbox.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace proxy {
namespace {

struct Recorded {
  std::string file;  // what the "library" wrote: each first block starts it anew
  int starts = 0;
};

CacheBlockWriter Into(Recorded* r, char tag) {
  return [r, tag](const std::string&, const char* block, int length, bool first) {
    if (first) {
      r->file.clear();
      ++r->starts;
    }
    r->file += tag;
    r->file.append(block, static_cast<std::size_t>(length));
  };
}

TEST(CacheWriterTest, ALaterWriterTakesTheFileOver) {
  Recorded file;
  std::atomic<BYTE> busyA{0}, busyB{0};
  CacheWriter a("/c/http/h/X", &busyA, Into(&file, 'a'));
  bool opened = false;
  EXPECT_FALSE(OpenUnlessBeingWritten("/c/http/h/x", [&] { opened = true; }));
  EXPECT_TRUE(opened) << "no writer yet";
  EXPECT_TRUE(a.Write("1", 1));
  opened = false;
  EXPECT_TRUE(OpenUnlessBeingWritten("/c/http/h/x", [&] { opened = true; }))
      << "letter case ignored";
  EXPECT_FALSE(opened);
  {
    CacheWriter b("/c/http/h/x", &busyB, Into(&file, 'b'));
    EXPECT_TRUE(b.Write("2", 1));
    EXPECT_EQ(busyA.load(), 1);
    EXPECT_FALSE(a.Write("3", 1)) << "the file is b's now";
    a.End();
    EXPECT_TRUE(OpenUnlessBeingWritten("/c/http/h/x", [] {})) << "a's end leaves b's name taken";
    EXPECT_TRUE(b.Write("4", 1));
  }
  EXPECT_EQ(file.file, "b2b4");
  EXPECT_EQ(file.starts, 2);
  EXPECT_FALSE(OpenUnlessBeingWritten("/c/http/h/x", [] {})) << "b ended";
}

// Writes into real files, as the library does: the first block starts the file.
CacheBlockWriter IntoFiles() {
  return [](const std::string& file, const char* block, int length, bool first) {
    std::string bytes = first ? "" : testsupport::ReadFile(file);
    testsupport::WriteFile(file, bytes.append(block, static_cast<std::size_t>(length)));
  };
}

class CacheWriterFileTest : public testsupport::SandboxedTest {};

// A copy written aside replaces the old one only whole and only while it is its writer's; a
// copy made unusable stops its writer.
TEST_F(CacheWriterFileTest, APartBecomesTheCopyOnlyWholeAndUnlessTakenOver) {
  const std::string copy = Path("x");
  testsupport::WriteFile(copy, "old");
  auto partsLeft = [&] {
    int parts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
      parts += entry.path().filename().string().rfind(".~", 0) == 0 ? 1 : 0;
    return parts;
  };
  std::atomic<BYTE> busyA{0}, busyB{0}, busyC{0};
  {
    CacheWriter cut(copy, &busyA, IntoFiles(), true);
    ASSERT_TRUE(cut.Write("cut", 3));
    EXPECT_NE(cut.File(), copy);
    EXPECT_EQ(testsupport::ReadFile(copy), "old") << "the old copy answers meanwhile";
    cut.Finish(false);
    EXPECT_FALSE(cut.Wrote());
  }
  EXPECT_EQ(testsupport::ReadFile(copy), "old");
  EXPECT_EQ(partsLeft(), 0);
  CacheWriter a(copy, &busyA, IntoFiles(), true), b(copy, &busyB, IntoFiles(), true);
  ASSERT_TRUE(a.Write("aaa", 3));
  ASSERT_TRUE(b.Write("bbb", 3));
  a.Finish(true);  // taken over: its whole copy is older than b's
  EXPECT_FALSE(a.Wrote());
  EXPECT_EQ(testsupport::ReadFile(copy), "old");
  b.Finish(true);
  EXPECT_TRUE(b.Wrote());
  EXPECT_EQ(testsupport::ReadFile(copy), "bbb");
  EXPECT_EQ(partsLeft(), 0);
  // A change of the resource retires the copy and what is being written of it.
  CacheWriter c(copy, &busyC, IntoFiles(), true);
  ASSERT_TRUE(c.Write("ccc", 3));
  EXPECT_TRUE(InvalidateCacheFile(copy));
  EXPECT_FALSE(c.Write("more", 4));
  c.Finish(true);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(partsLeft(), 0);
  EXPECT_FALSE(InvalidateCacheFile(copy)) << "nothing left to retire";
}

TEST(CacheWriterTest, RacingWritersLeaveOneWritersBlocksOnly) {
  for (int round = 0; round < 50; ++round) {
    Recorded file;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (char tag = 'a'; tag < 'e'; ++tag) {
      threads.emplace_back([&, tag] {
        std::atomic<BYTE> busy{0};
        CacheWriter w("/c/http/h/race", &busy, Into(&file, tag));
        ++ready;
        while (ready.load() < 4) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) w.Write("x", 1);
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_FALSE(file.file.empty());
    const char owner = file.file[0];
    for (std::size_t i = 0; i < file.file.size(); i += 2)
      ASSERT_EQ(file.file[i], owner) << "round " << round << ": " << file.file;
  }
}

}  // namespace
}  // namespace proxy
