// The cache's background threads: the control thread the timer starts, and the count thread it
// suspends while connections are open.
#include "server/cache_control.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/win32/thread.h"
#include "server/cache_index_text.h"
#include "server/cache_files.h"
#include "server/cache_journal.h"
#include "server/cache_maintenance.h"
#include "server/http_window.h"
#include "server/server_timing.h"

namespace server {
namespace {

// Runs the proxy cache's count passes in the background. Expiry of the timer on the window's
// thread either resumes a suspended pass or starts a count thread, and then a control thread that
// watches it. The count thread totals the cache and prunes until it fits the limit, while the
// control thread suspends it when connections are open. They meet in the window's thread handles
// and CacheCountSuspended, and in the CacheCountRunning flag of the settings.
constexpr UINT_PTR kCacheTimer = 1;
constexpr DWORD kStopCountWaitMs = 2000;
constexpr DWORD kStopControlWaitMs = 200;
constexpr DWORD kPreviousControlWaitMs = 1500;

// hCache and hCacheControl are set by the window's thread only; the control thread gets the
// count thread's handle from this record.
struct ControlStart {
  // Allocated by the timer's handler and owned by the control thread once that thread exists.
  httpWindow* window;
  HANDLE count;
};

void Log(httpWindow& window, const std::string& line) { window.WriteCacheLog(line.c_str()); }

bool Finished(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

// Closes a handle of a thread that has ended; a running one stays.
void CloseIfFinished(HANDLE& thread) {
  // INVALID_HANDLE_VALUE is the mark for "no thread"; resetting the handle to it after closing
  // keeps it from being closed twice.
  if (thread != INVALID_HANDLE_VALUE && thread != nullptr && Finished(thread)) {
    CloseHandle(thread);
    thread = INVALID_HANDLE_VALUE;
  }
}

}  // namespace

DWORD CacheCount(void* parameter) {
  httpWindow& window = *static_cast<httpWindow*>(parameter);
  shell::Settings& s = window.settings();
  // The exchange lets one pass run at a time: a second thread reads back 1 and leaves without
  // touching the flag. The Running guard below clears it on every later return.
  if (s.CacheCountRunning.exchange(1) != 0) return 0;
  struct Running {
    shell::Settings& s;
    ~Running() { s.CacheCountRunning = 0; }
  } running{s};
  CacheMaintenance cache(
      s.CacheRoot, [&window](const std::string& line) { Log(window, line); }, s.CacheJournalBusy,
      [] { return win32::ThreadCheckpoint(); });
  // Megabytes to bytes, widened before multiplying so that large sizes do not overflow 32 bits: a
  // CacheSize of 4096 gives 4294967296.
  const std::int64_t limit = static_cast<std::int64_t>(s.CacheSize) * 1048576;
  if (s.Cache && s.CacheSize > 0) cache.ApplyCacheJournal();
  int count = 0;
  std::int64_t total = 0;
  cache.RebuildCacheIndex(false, &count, &total);
  // A round that deletes nothing is not repeated: nothing more can be done.
  bool deletedLast = true;
  while (!cache.Stopped()) {
    Log(window, CacheLogText("Cache: %d files, Total %lld bytes\r\n", count, static_cast<long long>(total)));
    // A CacheSize of 0 means count only: the totals are logged and nothing is pruned.
    if (s.CacheSize == 0 || total <= limit) return 0;
    const std::int64_t before = total;
    const bool more = cache.PruneCache(&count, &total, limit);
    if (cache.Stopped()) return 0;
    // Ends when PruneCache has no more to do, or when two rounds in a row leave the total
    // unchanged. As deletedLast starts true, a first round that goes from 500 bytes to 500 is
    // followed by one more; if that also frees nothing, the pass stops.
    if (!more || (!deletedLast && total == before)) {
      Log(window, CacheLogText("Cache: %d files, Total %lld bytes\r\n", count, static_cast<long long>(total)));
      return 0;
    }
    deletedLast = total != before;
    Log(window, CacheLogText("Cache: %d files, Total %lld bytes, deleting more...\r\n", count,
                             static_cast<long long>(total)));
    // The journal goes in before the indexes are rebuilt, as at the start, and the loop then tests
    // the freshly counted total.
    cache.ApplyCacheJournal();
    cache.RebuildCacheIndex(true, &count, &total);
  }
  return 0;
}

// Polls the count thread once per step and ends as soon as that thread has ended or its own
// checkpoint says stop. It closes no handles; that is left to the timer's handler and
// StopCacheControl.
DWORD CacheControl(void* parameter) {
  std::unique_ptr<ControlStart> start(static_cast<ControlStart*>(parameter));
  httpWindow& window = *start->window;
  shell::Settings& s = window.settings();
  Log(window, "Cache: Cache counting thread started\r\n");
  for (;;) {
    const DWORD waited = WaitForSingleObject(start->count, Timing().cacheControlStepMs);
    if (waited != WAIT_TIMEOUT || !win32::ThreadCheckpoint()) return 0;
    // A pass runs only while no connection is open; the next close arms the timer again.
    if (!window.CacheCountSuspended && s.ActiveConnections > 0 && s.CacheCountRunning) {
      // Suspensions nest in Win32, so CacheCountSuspended guards against a second one, which a
      // single ResumeThread could not undo.
      const DWORD previous = SuspendThread(start->count);
      Log(window, CacheLogText("Cache: %u: suspended\r\n", static_cast<unsigned>(previous)));
      window.CacheCountSuspended = 1;
    }
  }
}

void CacheTimerExpired(httpWindow& window) {
  // Win32 timers repeat, so it is killed here to fire once per arming.
  window.KillTimer(kCacheTimer);
  shell::Settings& s = window.settings();
  // Clears away an ended pass first, so that the test below finds a handle only for a thread that
  // still exists.
  CloseIfFinished(window.hCache);
  if (s.CacheCountRunning && window.hCache != INVALID_HANDLE_VALUE) {
    const DWORD previous = ResumeThread(window.hCache);
    Log(window, CacheLogText("Cache: %u: resume\r\n", static_cast<unsigned>(previous)));
    window.CacheCountSuspended = 0;
    return;
  }
  // One control thread at a time: a previous one ends with its count thread.
  if (window.hCacheControl != INVALID_HANDLE_VALUE) {
    // If the old control thread is still there after this wait, no new pass starts on this expiry.
    WaitForSingleObject(window.hCacheControl, kPreviousControlWaitMs);
    CloseIfFinished(window.hCacheControl);
    if (window.hCacheControl != INVALID_HANDLE_VALUE) return;
  }
  // The count thread may have ended during the wait above, so its handle is looked at again.
  CloseIfFinished(window.hCache);
  if (window.hCache != INVALID_HANDLE_VALUE) return;
  window.hCache = CreateThread(nullptr, 0, CacheCount, &window, 0, &window.CacheId);
  if (window.hCache == nullptr) {
    // CreateThread reports failure as null, but the rest of the code tests for
    // INVALID_HANDLE_VALUE.
    window.hCache = INVALID_HANDLE_VALUE;
    Log(window, CacheLogText("Cache: beginnning Cache count thread failed, error %d\r\n",
                             static_cast<int>(GetLastError())));
    return;
  }
  auto* start = new ControlStart{&window, window.hCache};
  window.hCacheControl = CreateThread(nullptr, 0, CacheControl, start, 0, &window.CacheControlId);
  if (window.hCacheControl == nullptr) {
    // No thread took the record over, so it is freed here; the count thread keeps running, with
    // nothing to suspend it.
    delete start;
    window.hCacheControl = INVALID_HANDLE_VALUE;
    Log(window, CacheLogText("Cache: beginninng CacheControl thread failed, error %d\r\n",
                             static_cast<int>(GetLastError())));
  }
  window.CacheCountSuspended = 0;
}

void StopCacheControl(httpWindow& window) {
  shell::Settings& s = window.settings();
  const std::string rootPath = CacheRootIndexPath(s.CacheRoot);
  std::optional<std::string> root = ReadIndexFile(rootPath);
  if (!root) return;
  const IndexHeader header = ReadIndexHeader(*root);
  if (!header.valid) return;
  // The next count pass rebuilds every index.
  WriteIndexHeader(*root, true, header.count, header.total, kRootIndexLimit);
  ReplaceIndexFile(rootPath, *root);
  if (window.hCache != INVALID_HANDLE_VALUE) {
    // A suspended thread can never end, so it is resumed before the wait.
    ResumeThread(window.hCache);
    if (WaitForSingleObject(window.hCache, kStopCountWaitMs) != WAIT_OBJECT_0) TerminateThread(window.hCache, 0);
    // The control thread ends with it.
    if (window.hCacheControl != INVALID_HANDLE_VALUE)
      WaitForSingleObject(window.hCacheControl, Timing().cacheControlStepMs + kStopControlWaitMs);
    CloseHandle(window.hCache);
    window.hCache = INVALID_HANDLE_VALUE;
  }
  if (window.hCacheControl != INVALID_HANDLE_VALUE) {
    if (WaitForSingleObject(window.hCacheControl, kStopControlWaitMs) != WAIT_OBJECT_0)
      TerminateThread(window.hCacheControl, 0);
    CloseHandle(window.hCacheControl);
    window.hCacheControl = INVALID_HANDLE_VALUE;
  }
}

void httpWindow::EvTimer(UINT timerId) {
  if (timerId == kCacheTimer) CacheTimerExpired(*this);
}

}  // namespace server
