// Fixtures of the log tests: a zone set through TZ for one scope, and a sandbox with a settings
// record whose logs all live in it, every log switched on, the clock stopped at a known moment
// (Thursday 17 December 2026, 10:25:04 in the zone JST-9) and the server's timing restored after.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32/clock.h"
#include "sandbox.h"
#include "server/server_logs.h"
#include "server/server_timing.h"
#include "shell/settings.h"

namespace servertest {

// 2026-12-17 01:25:04 UTC.
inline constexpr std::int64_t kDecember17 = 1797470704;
// The stamp of that moment in JST-9.
inline constexpr char kStamp[] = "Thu Dec 17 10:25:04 2026 ";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

class LogTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The trace log's whole text so far.
  std::string TraceLog() const { return testsupport::ReadFile(settings.LogPathTrace); }

  ScopedTimeZone zone{"JST-9"};
  win32::ManualClock clock{kDecember17 * 1000};
  shell::Settings settings;
  server::ServerLogs logs{settings};

 private:
  server::ServerTiming savedTiming_;
};

}  // namespace servertest
