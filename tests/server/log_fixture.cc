// The fixtures of log_fixture.h.
#include "log_fixture.h"

#include <cstdlib>

#include "server/log_file.h"

namespace servertest {

// Puts the TZ variable, the clock and the server's timing under a test's control, then restores
// them. The zone is a fixture member, so it holds from before SetUp until after TearDown.
ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  setenv("TZ", tz, 1);
}

ScopedTimeZone::~ScopedTimeZone() {
  // A TZ that was set but empty is set to empty again; only one that was absent is removed.
  if (saved_) {
    setenv("TZ", saved_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

void LogTest::SetUp() {
  SandboxedTest::SetUp();
  savedTiming_ = server::Timing();
  win32::SetClockForTest(&clock);
  for (shell::Switch* on :
       {&settings.Log, &settings.ProxyLog, &settings.ErrorLog, &settings.CacheLog, &settings.RasLog,
        &settings.LogReferer, &settings.LogUa, &settings.LogProcess, &settings.LogISAPI,
        &settings.LogTrace}) {
    *on = 1;
  }
  settings.LogPathCommon = Path("marlid.log");
  settings.LogPathProxy = Path("proxy.log");
  settings.LogPathErrors = Path("errors.log");
  settings.CacheLogFile = Path("cache.log");
  settings.LogPathRAS = Path("ras.log");
  settings.LogPathReferer = Path("referer.log");
  settings.LogPathUa = Path("ua.log");
  settings.LogPathProcess = Path("process.log");
  settings.LogPathISAPI = Path("isapi.log");
  settings.LogPathTrace = Path("trace.log");
}

void LogTest::TearDown() {
  server::FlushLogFiles();
  // The clock is a member of the fixture, so the pointer to it must be dropped before the fixture
  // is destroyed.
  win32::SetClockForTest(nullptr);
  server::Timing() = savedTiming_;
  SandboxedTest::TearDown();
}

}  // namespace servertest
