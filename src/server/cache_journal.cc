// The cache journal: each cache file a request wrote appended as a line to CacheRoot's ".modified".
#include "server/cache_journal.h"

#include <cstdint>

#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "server/http_window.h"

namespace server {
namespace {

// A journal another thread has open is tried again this often, this many times.
constexpr DWORD kRetryMs = 100;
// At most 300 waits of 100 ms, about 30 seconds in all, during which the request's thread is held
// up.
constexpr int kRetries = 300;
constexpr std::uint64_t kFourGigabytes = std::uint64_t{1} << 32;

// A root that already ends in '/', such as "/" itself, gets no second one.
std::string Joined(const std::string& root, const char* name) {
  if (!root.empty() && root.back() == '/') return root + name;
  return root + "/" + name;
}

// The size of a regular file; false when there is none.
bool SizeOf(const std::string& path, std::uint64_t* size) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  // Asks for no read or write access and shares everything, so that a file still open elsewhere
  // can be measured.
  HANDLE file = CreateFile(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  // INVALID_FILE_SIZE is also a possible low half of a real size, 4294967295 for one, so only the
  // error code tells a failure apart.
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) return false;
  *size = (std::uint64_t{high} << 32) | low;
  return true;
}

// Declared ahead because the functions between use it; the unnamed namespace below is the same one
// and defines it.
int AppendToJournal(const shell::Settings& s, const std::string& path);

}  // namespace

std::string CacheJournalPath(const std::string& cacheRoot) { return Joined(cacheRoot, ".modified"); }

std::string CacheRootIndexPath(const std::string& cacheRoot) {
  return Joined(cacheRoot, ".cachefiles");
}

int JournalCacheFile(httpWindow& window, const std::string& path) {
  return JournalCacheFile(window.settings(), path);
}

int JournalCacheFile(const shell::Settings& s, const std::string& path) {
  std::uint64_t size = 0;
  if (s.CacheSize == 0 || !SizeOf(path, &size)) return 0;
  // Both limits are inclusive. Four gigabytes and more are refused whatever CacheMaxSize says, as
  // the index lines carry sizes of 32 bits.
  if (s.CacheSizeLimitOn &&
      (size >= kFourGigabytes || size > s.CacheMaxSize || size < s.CacheMinSize)) {
    DeleteFile(path.c_str());
    return 0;
  }
  return AppendToJournal(s, path);
}

// Unlike JournalCacheFile this does not look at the file, so a path that is missing or still
// growing is recorded too.
int RecordInJournal(const shell::Settings& s, const std::string& path) {
  if (s.CacheSize == 0) return 0;
  return AppendToJournal(s, path);
}

int RecordInJournal(httpWindow& window, const std::string& path) {
  return RecordInJournal(window.settings(), path);
}

namespace {

int AppendToJournal(const shell::Settings& s, const std::string& path) {
  const std::string journal = CacheJournalPath(s.CacheRoot);
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    // Sharing for reading only keeps a second writer out until the handle is closed, so two lines
    // cannot mix. OPEN_ALWAYS starts a new journal after a maintenance pass has renamed the old
    // one.
    file = CreateFile(journal.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    // Only a sharing violation is worth waiting for. After another error the path would be lost to
    // the indexes, so the root index goes and RebuildCacheIndex, finding no valid header, lists
    // the host folders again.
    if (GetLastError() != static_cast<DWORD>(ERROR_SHARING_VIOLATION)) {
      DeleteFile(CacheRootIndexPath(s.CacheRoot).c_str());
      return -2;
    }
    if (attempt >= kRetries) return 0;
    Sleep(kRetryMs);
  }
  const std::string line = path + "\r\n";
  DWORD written = 0;
  // A short write counts as a failure, because part of a line would name some other path.
  const bool whole = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                     WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written,
                               nullptr) &&
                     written == line.size();
  CloseHandle(file);
  if (!whole) {
    DeleteFile(CacheRootIndexPath(s.CacheRoot).c_str());
    return -2;
  }
  return 0;
}

}  // namespace
}  // namespace server
