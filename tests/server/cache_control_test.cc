// The cache's threads in the running program: timer 1's expiry starts a count pass that prunes
// the cache under CacheSize (the oldest files first, the site's own documents kept), a pass
// suspended while a connection is open and resumed by the next expiry, and StopCacheControl,
// which ends the threads of a pass and marks the root index for a rebuild.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/win32/kernel_object.h"
#include "server/cache_control.h"
#include "server/cache_index_text.h"
#include "server/server_timing.h"
#include "server_fixture.h"

namespace {

using servertest::Session;

// Runs real cache passes in a server session and judges them from outside, by the log file, the
// root index and the files left on disk. Each test writes stored responses below root_, then
// CacheOn restarts the session with the cache pointed at that folder. Passes run on their own
// threads, so the tests poll with AwaitCacheLog and AwaitPassEnd and reach the window through
// OnUi.
class CacheControlTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    root_ = Path("cache");
  }
  std::string Cached(const std::string& path, std::size_t size) {
    std::string body = "HTTP/1.0 200 OK\r\n\r\n";
    // Pads the 19-byte header with x to exactly size bytes, so expected totals are plain products
    // such as 12 * 262144 = 3145728.
    body.resize(size, 'x');
    const std::string full = root_ + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    testsupport::WriteFile(full, body);
    // A second apart, in the order written.
    static std::int64_t at = 1796083200;
    // The start value cancels out: the first file is dated 24 hours back, the twelfth 11 seconds
    // later. The static counter runs on across tests in one process, but even 4000 files span only
    // about 67 minutes, so no time lies in the future.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24) +
                      std::chrono::seconds(at++ - 1796083200);
    std::filesystem::last_write_time(full, when);
    return full;
  }
  void CacheOn(Session& session, DWORD megabytes) {
    session.Restart([&](shell::Settings& s) {
      s.Cache = 1;
      s.CacheRoot = root_;
      s.CacheSize = megabytes;
      s.CacheLog = 1;
      s.CacheLogFile = Path("cache.log");
    });
  }
  std::string CacheLog() { return testsupport::ReadFile(Path("cache.log")); }
  bool AwaitCacheLog(const std::string& text, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (CacheLog().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Two signs must agree: the count flag is clear and the handle in hCache is signalled. The zero
  // timeout polls without holding up the UI thread. Only the sleeps count towards ms, so the real
  // wait can be longer.
  bool AwaitPassEnd(Session& session, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (!session.Settings().CacheCountRunning && session.Window().hCache != INVALID_HANDLE_VALUE) {
        bool done = false;
        session.OnUi([&] { done = WaitForSingleObject(session.Window().hCache, 0) == WAIT_OBJECT_0; });
        if (done) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string root_;
};

TEST_F(CacheControlTest, TheTimerStartsAPassThatPrunesTheOldestFilesUnderTheSize) {
  std::vector<std::string> files;
  // 3 MiB over three hosts against a limit of 1 MiB: eight files must go, and the four left total
  // exactly 1048576, so a total equal to the limit is accepted.
  for (int i = 0; i < 12; ++i) files.push_back(Cached("http/h" + std::to_string(i % 3) + "/f" + std::to_string(i), 256 * 1024));
  const std::string page = root_ + "/http/h0/index.html";
  testsupport::WriteFile(page, "<html>the site's own page</html>");
  RunServer([&](Session& session) {
    CacheOn(session, 1);
    session.OnUi([&] { session.Window().SetTimer(1, 10); });
    // A failed ASSERT leaves only the lambda, so the checks after RunServer still run.
    ASSERT_TRUE(AwaitCacheLog("Cache: 4 files, Total 1048576 bytes\r\n", 10000)) << CacheLog();
    ASSERT_TRUE(AwaitPassEnd(session, 5000));
  });
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(std::filesystem::exists(files[i])) << i;
  for (int i = 8; i < 12; ++i) EXPECT_TRUE(std::filesystem::exists(files[i])) << i;
  EXPECT_TRUE(std::filesystem::exists(page));
  const std::string log = CacheLog();
  EXPECT_NE(log.find("Cache: Cache counting thread started\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Cache: 12 files, Total 3145728 bytes\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Cache: deleted (262144 bytes): " + files[0] + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(testsupport::ReadFile(root_ + "/.cachefiles").substr(0, 19), "0000107 4 1048576\r\n");
}

TEST_F(CacheControlTest, APassWaitsWhileConnectionsAreOpenAndTheStopEndsIt) {
  // Enough files that the pass is still listing when the control thread looks.
  server::Timing().cacheControlStepMs = 20;
  // These are 160000 bytes in all, far below 1 MiB, so nothing is pruned and the last check can
  // expect all 4000 files.
  for (int i = 0; i < 4000; ++i) Cached("http/h" + std::to_string(i % 40) + "/f" + std::to_string(i), 40);
  RunServer([&](Session& session) {
    CacheOn(session, 1);
    session.Settings().ActiveConnections += 1;
    session.OnUi([&] { server::CacheTimerExpired(session.Window()); });
    ASSERT_TRUE(AwaitCacheLog(": suspended\r\n", 10000)) << CacheLog();
    // Suspended, it stays so while the connection is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(session.Settings().CacheCountRunning);
    EXPECT_EQ(CacheLog().find("Cache: 4000 files"), std::string::npos) << CacheLog();
    session.Settings().ActiveConnections -= 1;
    session.OnUi([&] { server::CacheTimerExpired(session.Window()); });
    EXPECT_TRUE(AwaitCacheLog("Cache: 1: resume\r\n", 5000)) << CacheLog();
    ASSERT_TRUE(AwaitPassEnd(session, 20000)) << CacheLog();
    EXPECT_TRUE(server::ReadIndexHeader(testsupport::ReadFile(root_ + "/.cachefiles")).valid);
    session.OnUi([&] { server::StopCacheControl(session.Window()); });
    EXPECT_EQ(session.Window().hCache, INVALID_HANDLE_VALUE);
    EXPECT_EQ(session.Window().hCacheControl, INVALID_HANDLE_VALUE);
    // The pass had completed, yet the stop still turns state 107 into 106, so the next pass cannot
    // answer from this root.
    EXPECT_EQ(testsupport::ReadFile(root_ + "/.cachefiles").substr(0, 7), "0000106");
    // The next pass lists everything again and completes.
    session.OnUi([&] { server::CacheTimerExpired(session.Window()); });
    // The stop reset hCache, so the first pass's signalled handle cannot satisfy this wait.
    ASSERT_TRUE(AwaitPassEnd(session, 20000)) << CacheLog();
  });
  EXPECT_EQ(testsupport::ReadFile(root_ + "/.cachefiles").substr(0, 17), "0000107 4000 1600");
}

}  // namespace
