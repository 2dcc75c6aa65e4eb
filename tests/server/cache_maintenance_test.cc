// Cache maintenance on a cache folder of fixtures: the index files byte for byte as their
// formats give them (header, entries oldest first, the 65536-byte root that keeps the oldest),
// the journal taken over into the indexes, the full relist of a root in state 106, pruning in
// age order that spares a file changed since it was indexed and every document of the site, the
// removal of emptied host folders, a stop that ends a pass, and a pass killed in its middle that
// leaves index files that still parse.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/torlan/cache_part_names.h"
#include "platform/win32/win_types.h"
#include "sandbox.h"
#include "server/cache_index_text.h"
#include "server/cache_maintenance.h"

namespace {

using server::CacheMaintenance;

// Drives CacheMaintenance directly, without a server, on a sandbox folder whose files have fixed
// sizes and times, and compares index files and log text with exact strings. Maintenance() makes a
// new object for each step, so what one step hands to the next lies on disk: the journal, the host
// indexes and the root index. The usual order is a rebuild that writes the indexes, a change to
// the files, then the step under test. The last test runs its passes in a forked child so that
// they can be killed midway.
constexpr std::int64_t kDay = 86400;
// 2026/12/01 00:00:00 UTC.
constexpr std::int64_t kBase = 1796083200;

class CacheMaintenanceTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    // Index lines carry formatted dates, so the expected strings hold only in a fixed time zone.
    setenv("TZ", "UTC0", 1);
    root_ = Path("cache");
    std::filesystem::create_directories(root_);
  }

  // A stored response of `size` bytes at `path` (below the root), written at kBase + age.
  std::string Cached(const std::string& path, std::size_t size, std::int64_t at) {
    // The time is absolute, so callers add their offset to kBase themselves. A size below 19 cuts
    // the header short: 10 bytes leave "HTTP/1.0 2", which the passes still count as a cache file.
    std::string body = "HTTP/1.0 200 OK\r\n\r\n";
    body.resize(size, 'x');
    return Write(path, body, at);
  }
  std::string Write(const std::string& path, const std::string& bytes, std::int64_t at) {
    const std::string full = root_ + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    testsupport::WriteFile(full, bytes);
    // The time must be set after the write, which would otherwise stamp the file with the current
    // time.
    SetTime(full, at);
    return full;
  }
  static void SetTime(const std::string& path, std::int64_t at) {
    // Whole seconds only, the resolution of the dates in the index lines.
    const timespec times[2] = {{static_cast<time_t>(at), 0}, {static_cast<time_t>(at), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  // Without keepGoing a pass runs to its end. The log callback holds this, so the object must not
  // outlive the fixture.
  CacheMaintenance Maintenance(std::function<bool()> keepGoing = {}) {
    return CacheMaintenance(root_, [this](const std::string& line) { log_ += line; }, busy_,
                            std::move(keepGoing));
  }
  std::string Index(const std::string& folder = "") {
    return testsupport::ReadFile(root_ + folder + "/.cachefiles");
  }

  std::string root_;
  // Collects the lines of every object Maintenance() makes, so tests clear it before a step whose
  // output they compare whole.
  std::string log_;
  std::atomic<BYTE> busy_{0};
};

TEST(CacheIndexText, LinesInTheirFormsAndOrder) {
  setenv("TZ", "UTC0", 1);
  // The state is padded to seven digits, and the total does not fit in 32 bits.
  EXPECT_EQ(server::IndexHeaderLine(107, 3, 5000000000LL), "0000107 3 5000000000\r\n");
  // 3661 seconds are one hour, one minute and one second, hence 01:01:01.
  EXPECT_EQ(server::IndexEntryLine(kBase + 3661, "/c/http/h/a", 12), "2026/12/01 01:01:01 /c/http/h/a 12\r\n");
  const server::IndexHeader header = server::ReadIndexHeader("0000107 3 5000000000\r\n2026/...");
  EXPECT_TRUE(header.valid);
  EXPECT_EQ(header.count, 3);
  EXPECT_EQ(header.total, 5000000000LL);
  // State 106 asks for a new listing, so its header reads as not valid even though its form is
  // right.
  EXPECT_FALSE(server::ReadIndexHeader("0000106 3 5\r\n").valid);
  EXPECT_FALSE(server::ReadIndexHeader("000107 3 5\r\n").valid);
  struct {
    // A header line passes the same check as an entry, which lets ExpectIndexesParse use one check
    // for whole files. The refused lines have a dash for a slash, too few characters, or no space
    // between time and path.
    const char* line;
    bool wellFormed;
  } lines[] = {{"2026/12/01 01:01:01 /c/http/h/a 12", true}, {"0000107 3 500", true},
               {"2026-12/01 01:01:01 /c/x 1", false},      {"short", false},
               {"2026/12/01 01:01:01/c/x 1", false}};
  for (const auto& l : lines) EXPECT_EQ(server::CheckIndexLine(l.line), l.wellFormed) << l.line;
  // The explicit length of 27 keeps the text after the NUL in the string, so it is the NUL itself
  // that is refused.
  EXPECT_FALSE(server::CheckIndexLine(std::string("2026/12/01 01:01:01 /c/\0x 1", 27)));
  // The path may contain spaces, because the size is what follows the last one.
  EXPECT_EQ(server::IndexEntryPath("2026/12/01 01:01:01 /c/a b 12\r\n"), "/c/a b");
  EXPECT_EQ(server::IndexLineSize("2026/12/01 01:01:01 /c/a b 12\r\n"), 12u);

  std::string index;
  // A limit of 0 means none. Lines arrive out of order and one arrives twice; the result is sorted
  // by date and holds the repeated line once.
  server::InsertIndexLine(index, "2026/12/02 x 1\r\n", 0);
  server::InsertIndexLine(index, "2026/12/01 y 1\r\n", 0);
  server::InsertIndexLine(index, "2026/12/03 z 1\r\n", 0);
  server::InsertIndexLine(index, "2026/12/01 y 1\r\n", 0);
  server::WriteIndexHeader(index, false, 3, 3, 0);
  EXPECT_EQ(index, "0000107 3 3\r\n2026/12/01 y 1\r\n2026/12/02 x 1\r\n2026/12/03 z 1\r\n");
  // With a limit the newest lines fall off; a line that went to the end and fell says so.
  EXPECT_TRUE(server::InsertIndexLine(index, "2026/12/04 w 1\r\n", index.size()));
  // The index is at its limit of 61 bytes, a 13-byte header and three lines of 16. The November
  // line goes in front and pushes out the newest, z; since the inserted line itself stays, the
  // result is false.
  EXPECT_FALSE(server::InsertIndexLine(index, "2026/11/30 v 1\r\n", index.size()));
  EXPECT_EQ(index, "0000107 3 3\r\n2026/11/30 v 1\r\n2026/12/01 y 1\r\n2026/12/02 x 1\r\n");
  // The flag selects state 106, and the new header replaces the old one instead of being added
  // before it.
  server::WriteIndexHeader(index, true, 3, 3, 0);
  EXPECT_EQ(index.substr(0, 13), "0000106 3 3\r\n");
}

TEST_F(CacheMaintenanceTest, AFullRebuildWritesEveryIndexByteForByte) {
  const std::string a = Cached("http/h1/a", 100, kBase + 2 * kDay);
  const std::string b = Cached("http/h1/sub/b", 200, kBase + 1 * kDay);
  const std::string c = Cached("ftp/h2/c", 300, kBase + 3 * kDay);
  Write("http/h1/site.html", "<html>the site's own page</html>", kBase);  // no stored response
  std::filesystem::create_directories(root_ + "/http/h3/empty/deeper");
  Write("other/h4/d", "HTTP/1.0 200 OK\r\n\r\n", kBase);  // not a scheme folder
  int count = 0;
  std::int64_t total = 0;
  // Not forced, but there is no root index yet, so everything is listed.
  Maintenance().RebuildCacheIndex(false, &count, &total);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(total, 600);
  // Files in subfolders belong to the index of their host, so sub/b appears here, and before a
  // because it is a day older.
  EXPECT_EQ(Index("/http/h1"), "0000107 2 300\r\n"
                               "2026/12/02 00:00:00 " + b + " 200\r\n"
                               "2026/12/03 00:00:00 " + a + " 100\r\n");
  EXPECT_EQ(Index("/ftp/h2"), "0000107 1 300\r\n2026/12/04 00:00:00 " + c + " 300\r\n");
  EXPECT_EQ(Index(), "0000107 3 600\r\n"
                     "2026/12/02 00:00:00 " + b + " 200\r\n"
                     "2026/12/03 00:00:00 " + a + " 100\r\n"
                     "2026/12/04 00:00:00 " + c + " 300\r\n");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/http/h3")) << "an empty host folder goes";
  EXPECT_TRUE(std::filesystem::exists(root_ + "/http/h1/site.html"));
  EXPECT_NE(log_.find("Cache: Empty Directory removed: " + root_ + "/http/h3\r\n"), std::string::npos) << log_;

  // A valid root answers without a listing; a root in state 106 is listed again.
  log_.clear();
  Maintenance().RebuildCacheIndex(false, &count, &total);
  EXPECT_EQ(log_, "");
  std::string root = Index();
  // Only the state digits change. Count, total and entries stay correct, so the listing that
  // follows is due to the state alone.
  root.replace(0, 7, "0000106");
  testsupport::WriteFile(root_ + "/.cachefiles", root);
  Maintenance().RebuildCacheIndex(false, &count, &total);
  EXPECT_EQ(count, 3);
  EXPECT_NE(log_.find("Cache: List " + root_ + "/http/h1 ...\r\n"), std::string::npos) << log_;
  EXPECT_EQ(Index().substr(0, 15), "0000107 3 600\r\n");
}

TEST_F(CacheMaintenanceTest, TheRootIndexKeepsTheOldestEntriesInItsLimit) {
  // The long name makes every entry at least 237 bytes, so 400 of them need more than 94800 bytes
  // and cannot fit in the root. Numbers from 1000 to 1399 keep the names equally long.
  const std::string name(200, 'n');
  for (int i = 0; i < 400; ++i) Cached("http/h/" + name + std::to_string(1000 + i), 30, kBase + i);
  int count = 0;
  std::int64_t total = 0;
  Maintenance().RebuildCacheIndex(false, &count, &total);
  EXPECT_EQ(count, 400);
  const std::string root = Index();
  EXPECT_LE(root.size(), server::kRootIndexLimit);
  // The gap left must be smaller than 300 bytes, about one entry, so the root is filled as far as
  // whole lines allow.
  EXPECT_GT(root.size(), server::kRootIndexLimit - 300);
  // The header counts all 400 files and their 12000 bytes, including those whose entries were
  // dropped.
  EXPECT_EQ(root.substr(0, 17), "0000107 400 12000");
  EXPECT_NE(root.find(name + "1000 30\r\n"), std::string::npos);
  EXPECT_EQ(root.find(name + "1399 30\r\n"), std::string::npos);
  // The cut falls between lines, never inside one.
  EXPECT_EQ(root.back(), '\n');
  EXPECT_EQ(Index("/http/h").size() > server::kRootIndexLimit, true) << "a host index has no limit";
}

TEST_F(CacheMaintenanceTest, TheJournalIsTakenIntoTheIndexes) {
  Cached("http/h1/a", 100, kBase);
  int count = 0;
  std::int64_t total = 0;
  Maintenance().RebuildCacheIndex(false, &count, &total);
  const std::string b = Cached("http/h1/b", 50, kBase + kDay);
  const std::string a = Cached("http/h1/a", 80, kBase + 2 * kDay);  // fetched again, smaller
  // The order of the journal lines fixes the order of the log lines. The path outside the root
  // must leave no trace in the log or in the totals.
  testsupport::WriteFile(root_ + "/.modified", b + "\r\n" + a + "\r\n/elsewhere/x\r\n");
  log_.clear();
  Maintenance().ApplyCacheJournal();
  EXPECT_FALSE(std::filesystem::exists(root_ + "/.modified"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/.tmp"));
  // The new file b adds 50 to 100, giving 150. For a, the old size is taken off and the new one
  // added, 150 - 100 + 80 = 130, and the count stays at 2.
  EXPECT_EQ(log_, "Cache: 50 bytes: " + b + "\r\n"
                  "Cache: Modified: 2 files, total 150 bytes\r\n"
                  "Cache: 20 bytes decreased(-100+80): " + a + "\r\n"
                  "Cache: Modified: 2 files, total 130 bytes\r\n");
  EXPECT_EQ(Index("/http/h1"), "0000107 2 130\r\n"
                               "2026/12/02 00:00:00 " + b + " 50\r\n"
                               "2026/12/03 00:00:00 " + a + " 80\r\n");
  EXPECT_EQ(Index(), "0000107 2 130\r\n") << "entries reach the root at the next forced rebuild";
}

// A copy written under a part name is no cache file: never counted, and removed, whether the
// journal names it or a listing meets it, once the process that wrote it is gone; one of this
// process (a transfer under way) stays.
TEST_F(CacheMaintenanceTest, UnfinishedPartsOfAnEndedWriterAreRemovedNeverCounted) {
  const int self = static_cast<int>(getpid());
  // Stands for a writer that has ended, so the test needs the pid after its own to be unused.
  const int gone = self + 1;
  const std::string whole = Cached("http/h1/a", 100, kBase);
  const std::string journaled = Cached(torlan::CachePartName("http/h1/b", gone, 1), 70, kBase);
  const std::string listed = Cached(torlan::CachePartName("http/h1/sub/c", gone, 2), 60, kBase);
  const std::string live = Cached(torlan::CachePartName("http/h1/d", self, 3), 50, kBase);
  // Has the part name of an ended writer but no stored response inside, so the content is what
  // must save it.
  const std::string site = Write(torlan::CachePartName("http/h1/e", gone, 4), "<p>the site's</p>", kBase);
  // The live part is named too, to show that a journal line alone does not get a part removed.
  testsupport::WriteFile(root_ + "/.modified", journaled + "\r\n" + live + "\r\n");
  Maintenance().ApplyCacheJournal();
  EXPECT_FALSE(std::filesystem::exists(journaled));
  EXPECT_TRUE(std::filesystem::exists(listed)) << "not journaled: left to the listing";
  int count = 0;
  std::int64_t total = 0;
  Maintenance().RebuildCacheIndex(false, &count, &total);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(total, 100);
  EXPECT_FALSE(std::filesystem::exists(listed));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(site)) << "a document of the site is no part";
  EXPECT_TRUE(std::filesystem::exists(whole));
  EXPECT_EQ(Index("/http/h1"), "0000107 1 100\r\n2026/12/01 00:00:00 " + whole + " 100\r\n");
  EXPECT_NE(log_.find("Cache: Unfinished copy removed: " + journaled + "\r\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("Cache: Unfinished copy removed: " + listed + "\r\n"), std::string::npos) << log_;
}

TEST_F(CacheMaintenanceTest, PruningDeletesTheOldestCacheFilesOnly) {
  const std::string oldest = Cached("http/h1/oldest", 100, kBase);
  const std::string changed = Cached("http/h1/changed", 100, kBase + 1);
  const std::string middle = Cached("ftp/h2/middle", 100, kBase + 2);
  const std::string newest = Cached("http/h1/newest", 100, kBase + 3);
  const std::string gone = Cached("http/h3/only", 100, kBase + 4);
  int count = 0;
  std::int64_t total = 0;
  Maintenance().RebuildCacheIndex(false, &count, &total);
  ASSERT_EQ(total, 500);
  // The file is now newer than its index entry, which is how pruning recognises a copy it must not
  // delete.
  SetTime(changed, kBase + 100);           // fetched again since it was indexed
  std::filesystem::remove(gone);
  // A site document put where an indexed cache file stood, with its time.
  log_.clear();
  // The walk goes 500, 400 after oldest, still 400 after the skipped file, 300 after middle, and
  // stops there. It never reaches newest or gone.
  EXPECT_FALSE(Maintenance().PruneCache(&count, &total, 300));
  EXPECT_FALSE(std::filesystem::exists(oldest));
  EXPECT_TRUE(std::filesystem::exists(changed));
  EXPECT_FALSE(std::filesystem::exists(middle));
  EXPECT_TRUE(std::filesystem::exists(newest));
  EXPECT_EQ(total, 300);
  // Every entry met leaves the count; the changed file comes back with its journal line.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(log_, "Cache: deleted (100 bytes): " + oldest + "\r\n"
                  "Cache: NOT Deleted because it's modified: " + changed + "\r\n"
                  "Cache: deleted (100 bytes): " + middle + "\r\n");
  EXPECT_EQ(Index(), "0000107 2 300\r\n"
                     "2026/12/01 00:00:03 " + newest + " 100\r\n"
                     "2026/12/01 00:00:04 " + gone + " 100\r\n");
  EXPECT_EQ(Index("/http/h1"), "0000107 1 100\r\n2026/12/01 00:00:03 " + newest + " 100\r\n");
  EXPECT_EQ(Index("/ftp/h2"), "0000107 0 0\r\n");

  // A site document with the time and place of an entry is not taken for a cache file.
  const std::string page = Write("http/h1/page.html", "<html>site</html>", kBase + 5);
  // Index() is read before WriteFile replaces the file, so the old text is kept and the page's
  // entry follows it. The entry's time and size of 17 match the page, so only its content can save
  // it.
  testsupport::WriteFile(root_ + "/.cachefiles",
                         Index() + "2026/12/01 00:00:05 " + page + " 17\r\n");
  log_.clear();
  Maintenance().PruneCache(&count, &total, 0);
  EXPECT_TRUE(std::filesystem::exists(page));
  // This file was already missing during the first prune, which ended before its entry; with a
  // limit of 0 the walk now reaches it.
  EXPECT_NE(log_.find("Cache: Not Found, Error = 2: " + gone + "\r\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("Cache: NOT Deleted because it's not a cache file: " + page), std::string::npos) << log_;

  // The next rebuild removes the host folder that pruning emptied.
  Maintenance().RebuildCacheIndex(true, &count, &total);
  // Only its index file with a count of 0 was left there, and that does not keep a host folder
  // alive.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/ftp/h2"));
}

TEST_F(CacheMaintenanceTest, AStopEndsThePassAndTheNextPassCompletesIt) {
  for (int i = 0; i < 20; ++i) Cached("http/h" + std::to_string(i % 4) + "/f" + std::to_string(i), 10, kBase + i);
  int calls = 0;
  int count = 0;
  std::int64_t total = 0;
  // The fifth call is the first to answer false, and later ones do too, so the pass is cut off
  // early among its 20 files.
  CacheMaintenance stopped = Maintenance([&calls] { return ++calls < 5; });
  stopped.RebuildCacheIndex(false, &count, &total);
  EXPECT_TRUE(stopped.Stopped());
  EXPECT_FALSE(server::ReadIndexHeader(Index()).valid) << "a stopped pass leaves no valid root";
  Maintenance().RebuildCacheIndex(false, &count, &total);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(total, 200);
}

// Every line of every index file is well formed.
void ExpectIndexesParse(const std::string& root) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() != ".cachefiles") continue;
    const std::string text = testsupport::ReadFile(entry.path());
    std::size_t at = 0;
    while (at < text.size()) {
      // Each line must end in a line feed, so a write cut off inside a line is caught even if the
      // part written looks well formed. An empty index file passes.
      const std::size_t lf = text.find('\n', at);
      ASSERT_NE(lf, std::string::npos) << entry.path() << ": a torn last line";
      std::string_view line(text.data() + at, lf - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      EXPECT_TRUE(server::CheckIndexLine(line)) << entry.path() << ": " << line;
      at = lf + 1;
    }
  }
}

TEST_F(CacheMaintenanceTest, APassKilledInItsMiddleLeavesIndexesThatParse) {
  // 60000 bytes over 30 hosts. Pruning to 1000 leaves 50 files of 20 bytes, so the final count
  // stays above zero even if a child finishes.
  for (int i = 0; i < 3000; ++i)
    Cached("http/h" + std::to_string(i % 30) + "/f" + std::to_string(i), 20, kBase + i);
  testsupport::WriteFile(root_ + "/.modified", root_ + "/http/h1/f1\r\n");
  for (int round = 0; round < 3; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::atomic<BYTE> busy{0};
      CacheMaintenance cache(root_, [](const std::string&) {}, busy, {});
      int count = 0;
      std::int64_t total = 0;
      cache.ApplyCacheJournal();
      cache.RebuildCacheIndex(true, &count, &total);
      cache.PruneCache(&count, &total, 1000);
      // Leaves without running the exit handlers or flushing the buffers copied from the parent,
      // so the child cannot repeat the test program's output.
      _exit(0);
    }
    // The kills come after about 20, 50 and 80 ms, to hit different points of the work. The folder
    // is not reset, so each round starts from what the last one left.
    usleep(20000 + round * 30000);
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the indexes are read, or they could still be changing.
    waitpid(child, &status, 0);
    ExpectIndexesParse(root_);
  }
  int count = 0;
  std::int64_t total = 0;
  Maintenance().RebuildCacheIndex(true, &count, &total);
  ExpectIndexesParse(root_);
  EXPECT_GT(count, 0);
}

}  // namespace
