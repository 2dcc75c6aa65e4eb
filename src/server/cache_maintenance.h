// The work of a cache maintenance pass, on the files under CacheRoot: the journal of the cache
// files that requests wrote ("/.modified", taken over as "/.tmp") applied to the index files,
// the root index ("/.cachefiles", the oldest entries of the whole cache in at most 65536
// bytes) and one host index per host folder of the scheme folders http, ftp and info, rebuilt
// from the folders when they are not valid, and the pruning that deletes the oldest cache files
// until the total is under the limit. Only stored responses count as cache files: a document of
// the site under the same folders (CacheRoot may be the document root) is never counted or
// deleted. Every message goes to the cache log; a stop request ends a pass at its next file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/win_types.h"

namespace server {

class CacheMaintenance {
 public:
  // `keepGoing` is asked between files: false ends the pass (a stop). `journalBusy` is the
  // settings' CacheJournalBusy, which serialises the index updates.
  CacheMaintenance(std::string cacheRoot, std::function<void(const std::string& line)> log,
                   std::atomic<BYTE>& journalBusy, std::function<bool()> keepGoing);

  void ApplyCacheJournal();
  void UpdateCacheEntry(const std::string& path);
  // The number of files and their total, from the root index or, forced or when it is not
  // valid, by taking the host indexes (and listing the host folders they do not cover).
  void RebuildCacheIndex(bool force, int* count, std::int64_t* total);
  // Deletes the oldest files until the total is not above `limit`: whether more must go.
  bool PruneCache(int* count, std::int64_t* total, std::int64_t limit);

  std::string RootIndexPath() const;
  // The host index of a cache file's path, "" when the path lies in no host folder.
  std::string HostIndexPath(const std::string& path) const;
  bool Stopped() const { return stopped_; }

 private:
  // The old size when the root or the host index held the path.
  std::uint32_t RemoveIndexEntry(const std::string& path, bool* held);
  std::uint32_t RemoveFromHostIndex(const std::string& path, bool* held);
  bool AddFileCache(const std::string& path, std::uint32_t* size);
  bool AddToHostIndex(const std::string& path, const std::string& hostIndex, std::uint32_t* size);
  // Lists a folder into the host index text: whether the folder held anything at all.
  bool ListCacheFiles(const std::string& folder, std::string& hostIndex, int* count, std::int64_t* total);
  void MergeIndex(const std::string& hostIndex, std::string& rootIndex);
  // Removes a part that its writer left unfinished: whether it went.
  bool RemoveLeftoverPart(const std::string& path);
  bool KeepGoing();
  void Log(const std::string& line) { log_(line); }

  std::string root_;
  std::function<void(const std::string&)> log_;
  std::atomic<BYTE>& journalBusy_;
  std::function<bool()> keepGoing_;
  bool stopped_ = false;
};

// printf into a string, for the cache log's lines.
std::string CacheLogText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace server
