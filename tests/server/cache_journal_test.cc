// The cache's journal: one line per file a request wrote; nothing with CacheSize 0 or for a file
// that is gone; a file outside the size limits deleted instead; a journal that cannot be written
// reported and the root index deleted.
#include "server/cache_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sandbox.h"

namespace server {
namespace {

class CacheJournalTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    s_.CacheRoot = Path("cache");
    s_.CacheSize = 10;
    s_.CacheMinSize = 10;
    s_.CacheMaxSize = 100;
    std::filesystem::create_directories(s_.CacheRoot + "/http/h");
  }
  std::string File(const std::string& name, std::size_t size) {
    const std::string path = s_.CacheRoot + "/http/h/" + name;
    testsupport::WriteFile(path, std::string(size, 'x'));
    return path;
  }
  std::string Journal() { return testsupport::ReadFile(CacheJournalPath(s_.CacheRoot)); }
  shell::Settings s_;
};

TEST_F(CacheJournalTest, RecordsWrittenFilesWithinTheLimits) {
  const std::string a = File("a", 50), b = File("b", 5), c = File("c", 500);
  EXPECT_EQ(JournalCacheFile(s_, a), 0);
  EXPECT_EQ(JournalCacheFile(s_, a), 0);
  EXPECT_EQ(JournalCacheFile(s_, s_.CacheRoot + "/http/h/gone"), 0);
  EXPECT_EQ(Journal(), a + "\r\n" + a + "\r\n");
  // Without the size limit every size is recorded; with it, files outside it go.
  EXPECT_EQ(JournalCacheFile(s_, b), 0);
  s_.CacheSizeLimitOn = 1;
  EXPECT_EQ(JournalCacheFile(s_, c), 0);
  EXPECT_EQ(JournalCacheFile(s_, File("d", 5)), 0);
  EXPECT_EQ(Journal(), a + "\r\n" + a + "\r\n" + b + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(c));
  EXPECT_FALSE(std::filesystem::exists(s_.CacheRoot + "/http/h/d"));
  // CacheSize 0 keeps no journal.
  s_.CacheSize = 0;
  EXPECT_EQ(JournalCacheFile(s_, a), 0);
  EXPECT_EQ(Journal(), a + "\r\n" + a + "\r\n" + b + "\r\n");
}

// A copy whose writing has started is recorded whatever its size, and so is a copy just
// removed (for the pass to drop it from the indexes).
TEST_F(CacheJournalTest, StartedAndRemovedCopiesAreRecordedAsTheyAre) {
  s_.CacheSizeLimitOn = 1;
  const std::string started = File(".~1-1~a", 5);
  EXPECT_EQ(RecordInJournal(s_, started), 0);
  EXPECT_TRUE(std::filesystem::exists(started));
  const std::string gone = s_.CacheRoot + "/http/h/gone";
  EXPECT_EQ(RecordInJournal(s_, gone), 0);
  EXPECT_EQ(Journal(), started + "\r\n" + gone + "\r\n");
  s_.CacheSize = 0;
  EXPECT_EQ(RecordInJournal(s_, gone), 0);
  EXPECT_EQ(Journal(), started + "\r\n" + gone + "\r\n");
}

TEST_F(CacheJournalTest, AJournalThatCannotBeWrittenDeletesTheRootIndex) {
  const std::string a = File("a", 50);
  testsupport::WriteFile(CacheRootIndexPath(s_.CacheRoot), "0000107 1 50\r\n");
  std::filesystem::create_directory(CacheJournalPath(s_.CacheRoot));  // a folder in its place
  EXPECT_EQ(JournalCacheFile(s_, a), -2);
  EXPECT_FALSE(std::filesystem::exists(CacheRootIndexPath(s_.CacheRoot)));
}

}  // namespace
}  // namespace server
