// The proxy cache's journal: every cache file a request wrote is recorded, one path per line,
// in CacheRoot's ".modified", for the maintenance pass to take into the cache's index files.
#pragma once

#include <string>

#include "shell/settings.h"

namespace server {

class httpWindow;

// The journal's and the root index's names under CacheRoot.
std::string CacheJournalPath(const std::string& cacheRoot);
std::string CacheRootIndexPath(const std::string& cacheRoot);

// Records `path`: 0, also when nothing is recorded (CacheSize 0, a file that is gone, a file
// outside the size limits, which is deleted, or a journal held by another writer past the
// retries); -2 when the journal could not be written, after which the root index is deleted so
// that the next pass lists the cache anew.
int JournalCacheFile(const shell::Settings& s, const std::string& path);
// The same with the settings of the window's server.
int JournalCacheFile(httpWindow& window, const std::string& path);
// Records `path` whatever it is now, for the next pass to look at: a copy whose writing has just
// started (its size not yet final; should the writer never end, the pass still finds what it
// left) or one just removed (dropped from the indexes and the totals). 0 (also with CacheSize
// 0), or -2 as above.
int RecordInJournal(const shell::Settings& s, const std::string& path);
int RecordInJournal(httpWindow& window, const std::string& path);

}  // namespace server
