// The log writers: each one's file, switch and entry form byte for byte, line breaks from
// request text, trace entries, the retry while another handle holds the file, and several
// threads writing one file.
#include "server/server_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "log_fixture.h"
#include "platform/win32/files.h"
#include "platform/win32/time_zone.h"
#include "server/log_file.h"
#include "shell/log_rotation.h"

namespace {

using servertest::kStamp;
using servertest::LogTest;
using shell::Settings;
using Writer = void (server::ServerLogs::*)(const char*);

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST_F(LogTest, EveryWriterAppendsItsEntryWhenItsSwitchIsOn) {
  struct Case {
    const char* name;
    Writer write;
    shell::Switch Settings::*on;
    std::string Settings::*path;
    const char* line;
    std::string entry;
  } cases[] = {
      {"access", &server::ServerLogs::WriteAccessLog, &Settings::Log, &Settings::LogPathCommon,
       "c - - [17/Dec/2026:10:25:04 +0900] \"GET / HTTP/1.1\" 200 5\r\n",
       "c - - [17/Dec/2026:10:25:04 +0900] \"GET / HTTP/1.1\" 200 5\r\n"},
      {"proxy", &server::ServerLogs::WriteProxyLog, &Settings::ProxyLog, &Settings::LogPathProxy,
       "c - - [17/Dec/2026:10:25:04 +0900] \"GET http://o/ HTTP/1.0\" 200 9\r\n",
       "c - - [17/Dec/2026:10:25:04 +0900] \"GET http://o/ HTTP/1.0\" 200 9\r\n"},
      {"error", &server::ServerLogs::WriteErrorLog, &Settings::ErrorLog, &Settings::LogPathErrors,
       "VONDREL 1.42m Ready.\r\n", std::string(kStamp) + "VONDREL 1.42m Ready.\r\n"},
      {"cache", &server::ServerLogs::WriteCacheLog, &Settings::CacheLog, &Settings::CacheLogFile,
       "Cache: x\r\n", std::string(kStamp) + "Cache: x\r\n"},
      {"ras", &server::ServerLogs::WriteRasLog, &Settings::RasLog, &Settings::LogPathRAS,
       "dial\r\n", std::string(kStamp) + "dial\r\n"},
      {"referer", &server::ServerLogs::WriteRefererLog, &Settings::LogReferer,
       &Settings::LogPathReferer, "http://a/b -> /c\r\n",
       std::string(kStamp) + "http://a/b -> /c\r\n"},
      {"ua", &server::ServerLogs::WriteUserAgentLog, &Settings::LogUa, &Settings::LogPathUa,
       "Agent/1.0 -> /c\r\n", std::string(kStamp) + "Agent/1.0 -> /c\r\n"},
      {"process", &server::ServerLogs::WriteProcessLog, &Settings::LogProcess,
       &Settings::LogPathProcess, "/usr/bin/perl t.pl",
       std::string(kStamp) + "/usr/bin/perl t.pl\r\n"},
      {"isapi", &server::ServerLogs::WriteIsapiLog, &Settings::LogISAPI, &Settings::LogPathISAPI,
       "GetServerVariable", std::string(kStamp) + "GetServerVariable\r\n"},
  };
  for (const Case& c : cases) {
    const std::string& path = settings.*c.path;
    settings.*c.on = 0;
    (logs.*c.write)(c.line);
    EXPECT_FALSE(Exists(path)) << c.name << ": switched off";
    settings.*c.on = 1;
    (logs.*c.write)("");
    (logs.*c.write)(nullptr);
    EXPECT_FALSE(Exists(path)) << c.name << ": empty text";
    (logs.*c.write)(c.line);
    (logs.*c.write)(c.line);
    EXPECT_EQ(testsupport::ReadFile(path), c.entry + c.entry) << c.name;
  }
}

// A client's CR or LF (a decoded %0D%0A in the URL, a header value) must not start a forged
// line in the single-line logs; the error and ISAPI logs take their callers' text as it is.
TEST_F(LogTest, LineBreaksInsideSingleLineEntriesAreEscaped) {
  struct Case {
    Writer write;
    std::string Settings::*path;
    const char* line;
    std::string entry;
  } cases[] = {
      {&server::ServerLogs::WriteRefererLog, &Settings::LogPathReferer,
       "http://e/\r\nThu Dec 17 10:25:04 2026 forged -> /p\r\n",
       std::string(kStamp) + "http://e/%0D%0AThu Dec 17 10:25:04 2026 forged -> /p\r\n"},
      {&server::ServerLogs::WriteUserAgentLog, &Settings::LogPathUa, "A\rB -> /x\n\r\n",
       std::string(kStamp) + "A%0DB -> /x%0A\r\n"},
      {&server::ServerLogs::WriteAccessLog, &Settings::LogPathCommon,
       "c - - [d] \"GET /a\nb HTTP/1.1\" 200 5\n", "c - - [d] \"GET /a%0Ab HTTP/1.1\" 200 5\n"},
      {&server::ServerLogs::WriteProxyLog, &Settings::LogPathProxy, "c - - [d] \"GET /\r\r\n",
       "c - - [d] \"GET /%0D\r\n"},
      {&server::ServerLogs::WriteProcessLog, &Settings::LogPathProcess, "cmd\r\narg",
       std::string(kStamp) + "cmd%0D%0Aarg\r\n"},
      {&server::ServerLogs::WriteIsapiLog, &Settings::LogPathISAPI, "one\r\ntwo",
       std::string(kStamp) + "one\r\ntwo\r\n"},
      {&server::ServerLogs::WriteErrorLog, &Settings::LogPathErrors, "Warning: a\r\nb\r\n",
       std::string(kStamp) + "Warning: a\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    (logs.*c.write)(c.line);
    EXPECT_EQ(testsupport::ReadFile(settings.*c.path), c.entry) << c.line;
  }
}

TEST_F(LogTest, TraceEntryHeaderDataAndEnding) {
  struct Case {
    std::string data;
    int sent;
    SOCKET socket;
    std::string entry;
  } cases[] = {
      {"abcd\n", 0, 7, "<<< s=7: Thu Dec 17 10:25:04 2026 <<<\r\nabcd\n"},
      {"abcde", 0, 7, "<<< s=7: Thu Dec 17 10:25:04 2026 <<<\r\nabcde\r\n"},
      {"GET /\r\n", 1, 4000000000u, ">>> s=4000000000: Thu Dec 17 10:25:04 2026 >>>\r\nGET /\r\n"},
      {std::string("a\0b", 3), 1, 9,
       ">>> s=9: Thu Dec 17 10:25:04 2026 >>>\r\n" + std::string("a\0b", 3) + "\r\n"},
      {std::string("\0ab", 3), 1, 9, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(settings.LogPathTrace);
    logs.WriteTraceLog(c.data.data(), static_cast<int>(c.data.size()), c.sent, c.socket);
    EXPECT_EQ(TraceLog(), c.entry) << c.data;
  }
  settings.LogTrace = 0;
  logs.WriteTraceLog("abc", 3, 1, 9);
  EXPECT_EQ(TraceLog(), "");
}

// A clock whose sleeps return at once and are counted; a hook may act at a given sleep.
class CountingClock : public win32::ManualClock {
 public:
  using ManualClock::ManualClock;
  void SleepMs(DWORD milliseconds) override {
    ++sleeps;
    slept.insert(milliseconds);
    if (onSleep) onSleep(sleeps);
  }
  int sleeps = 0;
  std::set<DWORD> slept;
  std::function<void(int)> onSleep;
};

HANDLE Hold(const std::string& path, DWORD access, DWORD share) {
  return CreateFile(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
}

TEST_F(LogTest, HeldFileIsRetriedThenTheEntryIsDropped) {
  CountingClock counting(servertest::kDecember17 * 1000);
  win32::SetClockForTest(&counting);
  server::Timing().logOpenRetryMs = 3;
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
    int sleeps;  // 0: the open was not refused
  } cases[] = {
      {"exclusive holder", GENERIC_READ | GENERIC_WRITE, 0, server::kLogOpenAttempts - 1},
      {"reader sharing reads", GENERIC_READ, FILE_SHARE_READ, server::kLogOpenAttempts - 1},
      {"holder sharing all", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       server::kLogOpenAttempts - 1},
      {"attributes only", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(settings.LogPathErrors);
    counting.sleeps = 0;
    counting.slept.clear();
    HANDLE holder = Hold(settings.LogPathErrors, c.access, c.share);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.name;
    logs.WriteErrorLog("Warning: held\r\n");
    EXPECT_EQ(counting.sleeps, c.sleeps) << c.name;
    if (c.sleeps > 0) {
      EXPECT_EQ(counting.slept, std::set<DWORD>{3}) << c.name;
    }
    CloseHandle(holder);
    logs.WriteErrorLog("Warning: free\r\n");
    std::string want = std::string(kStamp) + "Warning: free\r\n";
    if (c.sleeps == 0) want = std::string(kStamp) + "Warning: held\r\n" + want;
    EXPECT_EQ(testsupport::ReadFile(settings.LogPathErrors), want) << c.name;
  }

  // Any other failure drops the entry at once.
  counting.sleeps = 0;
  settings.LogPathErrors = Path("missing/errors.log");
  logs.WriteErrorLog("Warning: nowhere\r\n");
  EXPECT_EQ(counting.sleeps, 0);
  win32::SetClockForTest(nullptr);
}

TEST_F(LogTest, HolderThatLetsGoWithinTheRetriesLetsTheEntryThrough) {
  CountingClock counting(servertest::kDecember17 * 1000);
  win32::SetClockForTest(&counting);
  HANDLE holder = Hold(settings.LogPathTrace, GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  counting.onSleep = [&](int n) {
    if (n == 10) CloseHandle(holder);
  };
  logs.WriteTraceLog("data", 4, 1, 5);
  EXPECT_EQ(counting.sleeps, 10);
  EXPECT_EQ(TraceLog(), ">>> s=5: Thu Dec 17 10:25:04 2026 >>>\r\ndata\r\n");
  win32::SetClockForTest(nullptr);
}

// Reads lines "thread <t> line <i>" CR LF, checking that each thread's numbers follow `next`
// (advanced as they are read); the number of lines read.
int CheckThreadLines(const std::string& text, std::vector<int>& next) {
  int lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without its end: " << text.substr(at);
      break;
    }
    int t = -1, i = -1;
    if (std::sscanf(text.substr(at, end - at).c_str(), "thread %d line %d", &t, &i) != 2 || t < 0 ||
        t >= static_cast<int>(next.size())) {
      ADD_FAILURE() << "a torn line: " << text.substr(at, end - at);
    } else {
      EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
    at = end + 2;
  }
  return lines;
}

// Threads writing one file at once: every line arrives whole, once, in each thread's order.
TEST_F(LogTest, ConcurrentWritersNeitherLoseNorInterleaveLines) {
  win32::SetClockForTest(nullptr);
  server::Timing().logOpenRetryMs = 1;
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n";
        logs.WriteAccessLog(line.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A call that found another thread writing only queued its line.
  server::FlushLogFile(settings.LogPathCommon);
  std::vector<int> next(kThreads, 0);
  EXPECT_EQ(CheckThreadLines(testsupport::ReadFile(settings.LogPathCommon), next), kThreads * kLines);
}

// A clock that really sleeps (a millisecond, whatever is asked) and counts the sleeps.
class SleepCountingClock : public win32::ManualClock {
 public:
  using ManualClock::ManualClock;
  void SleepMs(DWORD) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++sleeps_;
    }
    slept_.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void AwaitSleeps(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    slept_.wait(lock, [&] { return sleeps_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable slept_;
  int sleeps_ = 0;
};

// The rotated copies of `path` in its folder ("marlid.log" -> "marlid.<date>.log").
std::vector<std::string> RotatedCopies(const std::string& path) {
  const std::filesystem::path log(path);
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(log.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name != log.filename().string() && name.starts_with(log.stem().string() + ".")) {
      copies.push_back(entry.path().string());
    }
  }
  return copies;
}

// Entries that a call only queued, because another thread was writing the file, are in the file
// when the call's thread moves it a moment later; the entries after the move start the new file.
TEST_F(LogTest, QueuedEntriesReachTheLogBeforeARotationMovesIt) {
  SleepCountingClock sleeping(servertest::kDecember17 * 1000);
  win32::SetClockForTest(&sleeping);
  server::Timing().logOpenRetryMs = 1;
  const std::string& path = settings.LogPathCommon;
  HANDLE holder = Hold(path, GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // The first writer waits for the holder, retrying; the next calls find it at work.
  std::thread first([this] { logs.WriteAccessLog("a\r\n"); });
  sleeping.AwaitSleeps(1);
  logs.WriteAccessLog("b1\r\n");
  settings.LogPathProxy = path;  // the proxy log shares the access log's file
  logs.WriteProxyLog("b2\r\n");
  EXPECT_EQ(testsupport::ReadFile(path), "");  // both only queued, the file still held
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CloseHandle(holder);
  });
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_TRUE(shell::RotateLog(path, "every", now));
  first.join();
  release.join();
  logs.WriteAccessLog("c\r\n");
  const std::vector<std::string> copies = RotatedCopies(path);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testsupport::ReadFile(copies[0]), "a\r\nb1\r\nb2\r\n");
  EXPECT_EQ(testsupport::ReadFile(path), "c\r\n");
}

// Many threads, two writers sharing one file and a rotation on the way: every line once, whole,
// in each thread's order across the moved file and the new one; the rotating thread's lines
// before its rotation are all in the moved file.
TEST_F(LogTest, ConcurrentWritersAndARotationNeitherLoseNorReorderLines) {
  win32::SetClockForTest(nullptr);
  server::Timing().logOpenRetryMs = 1;
  settings.LogPathProxy = settings.LogPathCommon;
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  constexpr int kRotateAfter = 150;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &go] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) {
        const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n";
        if (i % 2 == 0) {
          logs.WriteAccessLog(line.c_str());
        } else {
          logs.WriteProxyLog(line.c_str());
        }
        if (t == 0 && i + 1 == kRotateAfter) {
          SYSTEMTIME now{};
          GetLocalTime(&now);
          shell::RotateLog(settings.LogPathCommon, "every", now);
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  server::FlushLogFile(settings.LogPathCommon);
  const std::vector<std::string> copies = RotatedCopies(settings.LogPathCommon);
  ASSERT_EQ(copies.size(), 1u);
  std::vector<int> next(kThreads, 0);
  int lines = 0;
  for (const std::string& file : {copies[0], settings.LogPathCommon}) {
    SCOPED_TRACE(file);
    lines += CheckThreadLines(testsupport::ReadFile(file), next);
    if (file == copies[0]) {
      EXPECT_GE(next[0], kRotateAfter);
    }
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
