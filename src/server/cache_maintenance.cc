// A cache maintenance pass: the journal taken into the index files, and the oldest files removed
// while the cache is over its size limit.
#include "server/cache_maintenance.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "libs/torlan/cache_part_names.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/thread.h"
#include "server/cache_files.h"
#include "server/cache_index_text.h"
#include "server/cache_journal.h"
#include "text/ascii.h"

namespace server {
namespace {

// Used twice, for opening the taken journal and for deleting it: up to 300 tries 100 ms apart,
// about 30 seconds each.
constexpr int kJournalRetries = 300;
constexpr DWORD kJournalRetryMs = 100;
// Each wait sleeps 1 ms, so an update waits for the busy flag for a minute or somewhat more before
// it goes on without it.
constexpr int kBusyWaits = 60000;
constexpr std::size_t kJournalLineMax = 1023;

bool IsSchemeFolder(std::string_view name) {
  return ascii::EqualsIgnoringCase(name, "http") || ascii::EqualsIgnoringCase(name, "ftp") ||
         ascii::EqualsIgnoringCase(name, "info");
}

// A copy written under a part name (never a cache file itself) whose writer is gone: a process
// that ended before it was whole.
bool IsLeftoverPart(const std::string& path) {
  int pid = 0;
  // A part that carries this process's own id is left alone, since one of its threads may still be
  // writing it.
  return torlan::IsCachePartName(path, &pid) && pid != static_cast<int>(GetCurrentProcessId());
}

// Each line of an index with its line end; a last line without one comes alone.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  // The visitor gets views into the text, so it must not change that text while the walk goes on;
  // returning false ends the walk.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find('\n', at);
    next = next == std::string_view::npos ? text.size() : next + 1;
    if (!visit(text.substr(at, next - at))) return;
    at = next;
  }
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Removes every entry line of `path`; the size of the last one removed.
bool RemoveEntriesOf(std::string& index, const std::string& path, std::uint32_t* size) {
  // The remaining lines are gathered in a copy, as the walk still reads the index. When nothing
  // matches, neither the index nor *size is touched.
  std::string kept;
  bool removed = false;
  ForEachLine(index, [&](std::string_view line) {
    if (IndexEntryPath(line) == path && !ReadIndexHeader(line).valid) {
      *size = IndexLineSize(line);
      removed = true;
    } else {
      kept.append(line);
    }
    return true;
  });
  if (removed) index = std::move(kept);
  return removed;
}

}  // namespace

std::string CacheLogText(const char* format, ...) {
  char line[2200];
  va_list args;
  va_start(args, format);
  // Text beyond 2199 characters is cut off, and with a very long path the line end goes with it.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// The busy flag is kept as a reference and must outlive this object. Slashes at the end of the
// root are dropped because the methods add their own '/' when they build paths and compare
// prefixes.
CacheMaintenance::CacheMaintenance(std::string cacheRoot, std::function<void(const std::string&)> log,
                                   std::atomic<BYTE>& journalBusy, std::function<bool()> keepGoing)
    : root_(std::move(cacheRoot)), log_(std::move(log)), journalBusy_(journalBusy),
      keepGoing_(std::move(keepGoing)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// A stop is final: once keepGoing_ has said false it is not asked again and later calls give false
// as well. Without a function the pass is not stopped.
bool CacheMaintenance::KeepGoing() {
  if (!stopped_ && keepGoing_ && !keepGoing_()) stopped_ = true;
  return !stopped_;
}

// With the root "/c", "/c/http/h/a/b.html" gives "/c/http/h/.cachefiles". A file directly in a
// scheme folder, "/c/http/x", has no host part and gives "", as does an empty host name.
std::string CacheMaintenance::HostIndexPath(const std::string& path) const {
  const std::string prefix = root_ + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return "";
  const std::size_t scheme = path.find('/', prefix.size());
  if (scheme == std::string::npos) return "";
  const std::size_t host = path.find('/', scheme + 1);
  if (host == std::string::npos || host == scheme + 1) return "";
  if (!IsSchemeFolder(std::string_view(path).substr(prefix.size(), scheme - prefix.size()))) return "";
  return path.substr(0, host) + "/.cachefiles";
}

std::string CacheMaintenance::RootIndexPath() const { return CacheRootIndexPath(root_); }

// The journal is renamed before it is read, so requests go on recording into a new ".modified"
// while this one is worked off. If the rename fails, the journal stays in place for another pass.
void CacheMaintenance::ApplyCacheJournal() {
  const std::string journal = CacheJournalPath(root_), taken = root_ + "/.tmp";
  if (!StatusOfCacheFile(journal).exists) return;
  RemoveCacheFile(taken);
  if (const int error = RenameCacheFile(journal, taken)) {
    Log(CacheLogText("MoveFile error = %d\r\n", error));
    return;
  }
  // A request that opened the journal before the rename may still be writing its line: the
  // taken journal is read once nobody else has it open (its share mode refuses us till then).
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kJournalRetries; ++attempt) {
    file = CreateFile(taken.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a sharing violation means that a writer still has the file open; other errors would not
    // pass by waiting.
    if (file != INVALID_HANDLE_VALUE || GetLastError() != static_cast<DWORD>(ERROR_SHARING_VIOLATION)) break;
    Sleep(kJournalRetryMs);
  }
  std::string text;
  if (file != INVALID_HANDLE_VALUE) {
    char block[8192];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0) text.append(block, read);
    CloseHandle(file);
  }
  const std::string prefix = root_ + "/";
  // Lines are applied in the order they were written. A path that stands twice is simply updated
  // twice: the second round takes out the entry the first one made and adds the file as it is
  // then.
  ForEachLine(text, [&](std::string_view line) {
    std::string path(WithoutLineEnd(line).substr(0, kJournalLineMax));
    // Only paths of cache files below CacheRoot are taken.
    if (!path.empty() && path.compare(0, prefix.size(), prefix) == 0 && path.find("/../") == std::string::npos)
      UpdateCacheEntry(path);
    return true;
  });
  int error = 0;
  for (int attempt = 0; attempt < kJournalRetries; ++attempt) {
    error = RemoveCacheFile(taken);
    if (error == 0 || error == 2) return;  // gone already: ERROR_FILE_NOT_FOUND
    Sleep(kJournalRetryMs);
  }
  Log(CacheLogText("DeleteFile error = %d\r\n", error));
}

// Gives the size the host index had for the path. *held is needed beside it because 0 can be the
// size of an empty file as well as the answer for a path the index does not hold.
std::uint32_t CacheMaintenance::RemoveFromHostIndex(const std::string& path, bool* held) {
  *held = false;
  const std::string hostPath = HostIndexPath(path);
  if (hostPath.empty()) return 0;
  std::optional<std::string> host = ReadIndexFile(hostPath);
  if (!host) return 0;
  std::uint32_t size = 0;
  if (!RemoveEntriesOf(*host, path, &size)) return 0;
  *held = true;
  const IndexHeader header = ReadIndexHeader(*host);
  // Count and total follow the removed entry: "0000107 3 900" less an entry of 200 bytes becomes
  // "0000107 2 700". Without a valid header there are no totals to correct, and only the entry
  // goes.
  if (header.valid) WriteIndexHeader(*host, false, header.count - 1, header.total - size, kNoIndexLimit);
  ReplaceIndexFile(hostPath, *host);
  return size;
}

std::uint32_t CacheMaintenance::RemoveIndexEntry(const std::string& path, bool* held) {
  bool missing = false;
  std::optional<std::string> root = ReadIndexFile(RootIndexPath(), &missing);
  std::uint32_t ignored = 0;
  // The size found here is ignored: the root index holds only the oldest entries, so the host
  // index is the one that can tell the old size.
  if (root && RemoveEntriesOf(*root, path, &ignored)) ReplaceIndexFile(RootIndexPath(), *root);
  const std::uint32_t size = RemoveFromHostIndex(path, held);
  // The root header counts the whole cache, including files whose entries did not fit. Its totals
  // therefore change when the host index held the path, whether or not the root had a line for it.
  if (root && *held) {
    const IndexHeader header = ReadIndexHeader(*root);
    if (header.valid) {
      WriteIndexHeader(*root, false, header.count - 1, header.total - size, kRootIndexLimit);
      ReplaceIndexFile(RootIndexPath(), *root);
    }
  }
  return size;
}

bool CacheMaintenance::AddToHostIndex(const std::string& path, const std::string& hostPath,
                                      std::uint32_t* size) {
  std::string host = ReadIndexFile(hostPath).value_or("");
  // The file is looked at now, not when it was journaled. A path recorded because its file was
  // removed fails here, and since its old entry is already out, it stays out of the index.
  const CacheFileStatus file = StatusOfCacheFile(path);
  if (!file.exists || !file.regular || !IsStoredResponse(path)) return false;
  *size = static_cast<std::uint32_t>(file.size);
  InsertIndexLine(host, IndexEntryLine(file.writeTime, path, *size), kNoIndexLimit);
  const IndexHeader header = ReadIndexHeader(host);
  // A host without a valid header starts from zero, so its first file gives a count of 1 and a
  // total of that file's size.
  WriteIndexHeader(host, false, (header.valid ? header.count : 0) + 1,
                   (header.valid ? header.total : 0) + *size, kNoIndexLimit);
  return ReplaceIndexFile(hostPath, host) == 0;
}

bool CacheMaintenance::AddFileCache(const std::string& path, std::uint32_t* size) {
  const std::string hostPath = HostIndexPath(path);
  if (hostPath.empty()) return false;
  std::optional<std::string> root = ReadIndexFile(RootIndexPath());
  const IndexHeader header = root ? ReadIndexHeader(*root) : IndexHeader{};
  // The root is checked before the host index is touched, so that a file is not added to one while
  // the other has no totals to add it to.
  if (!root || !header.valid) {
    if (!root) {
      Log(CacheLogText("Can't open %s in AddFileCache()\r\n", RootIndexPath().c_str()));
    } else {
      Log(CacheLogText("GetReviseFile() in AddFileCache() failed with version = %d\r\n", header.state));
    }
    // The next rebuild lists that host again.
    RemoveCacheFile(hostPath);
    return false;
  }
  if (!AddToHostIndex(path, hostPath, size)) return false;
  // Only the totals of the root change here. The new entry line itself gets into the root index
  // through MergeIndex, when the indexes are next taken together.
  WriteIndexHeader(*root, false, header.count + 1, header.total + *size, kRootIndexLimit);
  ReplaceIndexFile(RootIndexPath(), *root);
  return true;
}

// An update is a removal followed by an addition, which lets one path through the code serve new,
// changed and deleted files. The parts of a copy never reach the indexes; they are either removed
// as leftovers or left alone.
void CacheMaintenance::UpdateCacheEntry(const std::string& path) {
  // A part is journaled when its writing starts: a writer gone meanwhile left it unfinished.
  if (torlan::IsCachePartName(path)) {
    RemoveLeftoverPart(path);
    return;
  }
  bool counted = true;
  int waits = 0;
  // exchange gives the old value, so 0 means the flag was free and is now taken. After too many
  // waits the indexes are updated all the same, and only the message about the bytes is left out.
  while (journalBusy_.exchange(1) != 0) {
    if (++waits > kBusyWaits) {
      Log(CacheLogText("Cache: Could not count: %s\r\n", path.c_str()));
      counted = false;
      break;
    }
    Sleep(1);
  }
  bool held = false;
  // The removal has to come first: it yields the old size and takes it off the totals before
  // AddFileCache adds the new one. A file that grew from 300 to 500 bytes is logged as 200 bytes
  // increased(-300+500).
  const std::uint32_t old = RemoveIndexEntry(path, &held);
  std::uint32_t now = 0;
  const bool added = AddFileCache(path, &now);
  if (counted) {
    // AddToHostIndex may have set the size before it failed; a file that was not added counts as 0
    // bytes.
    if (!added) now = 0;
    // held keeps a new empty file, where both sizes are 0 too, from being logged as updated; it
    // comes to the last case.
    if (now == old && held) {
      Log(CacheLogText("Cache: Updated: %s\r\n", path.c_str()));
    } else if (now < old) {
      Log(CacheLogText("Cache: %d bytes decreased(-%u+%u): %s\r\n", static_cast<int>(old - now), old, now, path.c_str()));
    } else if (old != 0) {
      Log(CacheLogText("Cache: %d bytes increased(-%u+%u): %s\r\n", static_cast<int>(now - old), old, now, path.c_str()));
    } else {
      Log(CacheLogText("Cache: %d bytes: %s\r\n", static_cast<int>(now), path.c_str()));
    }
  }
  // Read again from the file, because the steps above have replaced it and may have changed its
  // totals.
  const IndexHeader root = ReadIndexHeader(ReadIndexFile(RootIndexPath()).value_or(""));
  Log(CacheLogText("Cache: Modified: %d files, total %lld bytes\r\n", root.count, static_cast<long long>(root.total)));
  journalBusy_ = 0;
}

// Works down through the subfolders, adding to one shared index text, count and total. The result
// tells the caller whether the folder must stay, so empty folders are removed from the innermost
// outwards.
bool CacheMaintenance::ListCacheFiles(const std::string& folder, std::string& hostIndex, int* count,
                                      std::int64_t* total) {
  std::vector<std::string> names;
  // A folder that cannot be listed is reported as holding something, which keeps the caller from
  // removing it. A stop in the loop below does the same, as the rest of the folder has not been
  // looked at.
  if (!NamesInCacheFolder(folder, &names)) return true;
  bool heldAny = false;
  for (const std::string& name : names) {
    if (!KeepGoing()) return true;
    if (name == "." || name == ".." || name == ".cachefiles") {
      heldAny = heldAny || name == ".cachefiles";
      continue;
    }
    const std::string path = folder + "/" + name;
    const CacheFileStatus status = StatusOfCacheFile(path);
    if (status.folder) {
      int before = *count;
      // Removed only if the call found nothing in it and the count did not move; a folder that
      // cannot be removed makes this one non-empty too.
      if (!ListCacheFiles(path, hostIndex, count, total) && *count == before) {
        if (const int error = RemoveCacheFolder(path)) {
          Log(CacheLogText("Cache: Empty directory NOT removed. errono = %d: %s\r\n", error, path.c_str()));
          heldAny = true;
        } else {
          Log(CacheLogText("Cache: Empty directory removed: %s\r\n", path.c_str()));
        }
      } else {
        heldAny = true;
      }
      continue;
    }
    if (torlan::IsCachePartName(path)) {
      // RemoveLeftoverPart stands first so that it runs even when heldAny is already true. A part
      // that stays keeps its folder.
      heldAny = !RemoveLeftoverPart(path) || heldAny;
      continue;
    }
    // Set before the test below, so that a file which is no cache file still protects its folder
    // from removal.
    heldAny = true;
    // Links and documents of the site are left alone: only stored responses are cache files.
    if (!status.regular || !IsStoredResponse(path)) continue;
    InsertIndexLine(hostIndex, IndexEntryLine(status.writeTime, path, static_cast<std::uint32_t>(status.size)),
                    kNoIndexLimit);
    ++*count;
    *total += status.size;
  }
  return heldAny;
}

bool CacheMaintenance::RemoveLeftoverPart(const std::string& path) {
  // A document of the site that happens to bear such a name is no stored response: it stays.
  const CacheFileStatus status = StatusOfCacheFile(path);
  if (!status.regular || !IsLeftoverPart(path) || !IsStoredResponse(path)) return false;
  if (RemoveCacheFile(path) != 0) return false;
  Log(CacheLogText("Cache: Unfinished copy removed: %s\r\n", path.c_str()));
  return true;
}

void CacheMaintenance::MergeIndex(const std::string& hostIndex, std::string& rootIndex) {
  ForEachLine(hostIndex, [&](std::string_view line) {
    // Skips the header, which begins with '0' while entries begin with a year; the root gets a
    // header of its own later.
    if (line.empty() || line.front() == '0') return true;
    // Once a line fell off the end of the root, every later one is newer still.
    return !InsertIndexLine(rootIndex, line, kRootIndexLimit);
  });
}

// Works in three ways. With a valid root header and no force, its numbers are the answer. With
// force, host indexes are reused, and only hosts whose index is missing or not valid are listed.
// Without a valid root header each host folder is listed anew. After a stop the root index file is
// left as it was and the numbers are incomplete, so Stopped() has to be asked before they are
// used.
void CacheMaintenance::RebuildCacheIndex(bool force, int* count, std::int64_t* total) {
  *count = 0;
  *total = 0;
  std::string root = ReadIndexFile(RootIndexPath()).value_or("");
  const IndexHeader rootHeader = ReadIndexHeader(root);
  const bool full = !rootHeader.valid;
  if (full) {
    root.clear();
  } else if (!force) {
    *count = rootHeader.count;
    *total = rootHeader.total;
    return;
  }
  std::vector<std::string> schemes;
  NamesInCacheFolder(root_, &schemes);
  for (const std::string& scheme : schemes) {
    const std::string schemeFolder = root_ + "/" + scheme;
    if (!IsSchemeFolder(scheme) || !StatusOfCacheFile(schemeFolder).folder) continue;
    Log(CacheLogText("Cache: Setting Cache Files in %s ...\r\n", (schemeFolder + "/*").c_str()));
    std::vector<std::string> hosts;
    NamesInCacheFolder(schemeFolder, &hosts);
    for (const std::string& hostName : hosts) {
      if (!KeepGoing()) return;
      const std::string hostFolder = schemeFolder + "/" + hostName;
      if (!StatusOfCacheFile(hostFolder).folder) continue;
      const std::string hostPath = hostFolder + "/.cachefiles";
      bool missing = false;
      // In a full rebuild the host's own index is not even read, so the host is listed below like
      // one that has none.
      std::optional<std::string> host = full ? std::nullopt : ReadIndexFile(hostPath, &missing);
      if (full || missing) {
        std::string listed;
        int c = 0;
        std::int64_t t = 0;
        Log(CacheLogText("Cache: List %s ...\r\n", hostFolder.c_str()));
        ListCacheFiles(hostFolder, listed, &c, &t);
        MergeIndex(listed, root);
        WriteIndexHeader(listed, false, c, t, kNoIndexLimit);
        host = listed;
      } else if (!host) {
        Log(CacheLogText("Cache: Handle is invalid: %s\r\n", hostPath.c_str()));
        // Goes on without replacing the host index, whose contents are unknown here.
        continue;
      } else if (!ReadIndexHeader(*host).valid) {
        std::string listed;
        int c = 0;
        std::int64_t t = 0;
        Log(CacheLogText("Cache: List revised %s ...\r\n", hostFolder.c_str()));
        ListCacheFiles(hostFolder, listed, &c, &t);
        WriteIndexHeader(listed, false, c, t, kNoIndexLimit);
        MergeIndex(listed, root);
        host = listed;
      } else {
        MergeIndex(*host, root);
      }
      // A stop during the listing leaves it incomplete; returning here keeps it from replacing the
      // host index as if it were whole.
      if (stopped_) return;
      const IndexHeader header = ReadIndexHeader(*host);
      if (header.count == 0) {
        // A host folder without cache files loses its index, and the folder too when nothing
        // else is in it.
        RemoveCacheFile(hostPath);
        std::vector<std::string> left;
        NamesInCacheFolder(hostFolder, &left);
        if (left.empty() && RemoveCacheFolder(hostFolder) == 0)
          Log(CacheLogText("Cache: Empty Directory removed: %s\r\n", hostFolder.c_str()));
        continue;
      }
      ReplaceIndexFile(hostPath, *host);
      *count += header.count;
      *total += header.total;
    }
  }
  // Count and total cover all hosts taken in, even though the limit may have left the root with
  // only part of their entries.
  WriteIndexHeader(root, false, *count, *total, kRootIndexLimit);
  ReplaceIndexFile(RootIndexPath(), root);
}

// Walks the root index from its oldest entry and copies what stays into a new text, which then
// replaces the file. Entries that were tried leave the indexes whether or not their file could be
// deleted.
bool CacheMaintenance::PruneCache(int* count, std::int64_t* total, std::int64_t limit) {
  std::optional<std::string> root = ReadIndexFile(RootIndexPath());
  if (!root) return false;
  const std::int64_t before = *total;
  bool metEntry = false;
  std::string kept;
  std::size_t at = 0;
  while (at < root->size()) {
    const std::size_t lf = root->find('\n', at);
    // Text after the last line end is logged and not copied, so the new index ends with a whole
    // line.
    if (lf == std::string::npos) {
      const std::string tail = root->substr(at);
      Log(CacheLogText("Cache debug: Illegal tail: %d: %s\r\n", static_cast<int>(tail.size()), tail.c_str()));
      break;
    }
    const std::string_view line = std::string_view(*root).substr(at, lf + 1 - at);
    at = lf + 1;
    const std::string_view text = WithoutLineEnd(line);
    if (!CheckIndexLine(text)) continue;  // a malformed line goes
    if (ReadIndexHeader(text).valid || text.compare(0, 4, "0000") == 0) {
      kept.append(line);
      continue;
    }
    // Once the total is down to the limit, or after a stop, the remaining entries are copied
    // unchanged.
    if (*total <= limit || !KeepGoing()) {
      kept.append(line);
      continue;
    }
    metEntry = true;
    const std::string path(IndexEntryPath(text));
    const CacheFileStatus status = StatusOfCacheFile(path);
    if (!status.exists) {
      Log(CacheLogText("Cache: Not Found, Error = %d: %s\r\n", status.error, path.c_str()));
    } else if (text.compare(0, 19, IndexTimeText(status.writeTime)) != 0) {
      Log(CacheLogText("Cache: NOT Deleted because it's modified: %s\r\n", path.c_str()));
    } else if (!status.regular || !IsStoredResponse(path)) {
      Log(CacheLogText("Cache: NOT Deleted because it's not a cache file: %s\r\n", path.c_str()));
    } else if (const int error = RemoveCacheFile(path)) {
      Log(CacheLogText("Cache: Delete Failed, Error = %d: %s\r\n", error, path.c_str()));
    } else {
      Log(CacheLogText("Cache: deleted (%u bytes): %s\r\n", static_cast<unsigned>(status.size), path.c_str()));
      *total -= status.size;
    }
    bool held = false;
    // The root entry goes by not being copied to kept; the host index needs its own removal.
    RemoveFromHostIndex(path, &held);
    --*count;
  }
  WriteIndexHeader(kept, false, *count, *total, kRootIndexLimit);
  ReplaceIndexFile(RootIndexPath(), kept);
  // With 900 bytes, a limit of 700 and entries of 150 and 100, the total falls to 750 and then
  // 650, and the result is false. It is true if the entries run out first.
  if (*total != before) return *total > limit;
  // Nothing was deleted: entries that were tried in vain give false, so that a caller does not
  // repeat the same attempt.
  return !metEntry;
}

}  // namespace server
