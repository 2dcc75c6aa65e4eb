// The files of the proxy cache that maintenance reads and changes, by their ANSI paths below
// CacheRoot: the index files, read and replaced whole (a temporary file renamed over the old
// one, so that no crash leaves a torn index), the status of cache files, and the test that
// tells a cache file (a stored response, beginning "HTTP/") from a document of the site when
// CacheRoot is the document root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

// The index file's text, or none when it cannot be read whole (missing: *missing set).
std::optional<std::string> ReadIndexFile(const std::string& path, bool* missing = nullptr);
// Replaces the file whole: 0, or the Win32 error code (as are the results below).
int ReplaceIndexFile(const std::string& path, const std::string& text);
int RemoveCacheFile(const std::string& path);
int RemoveCacheFolder(const std::string& path);
int RenameCacheFile(const std::string& from, const std::string& to);

struct CacheFileStatus {
  bool exists = false;
  bool folder = false;
  bool regular = false;  // a file, not a link or anything else
  std::int64_t size = 0;
  std::int64_t writeTime = 0;
  int error = 0;  // the Win32 error code when it does not exist
};
CacheFileStatus StatusOfCacheFile(const std::string& path);
// The names in a folder (without "." and ".."); false when it cannot be read.
bool NamesInCacheFolder(const std::string& folder, std::vector<std::string>* names);
// Whether the file holds a stored response.
bool IsStoredResponse(const std::string& path);

}  // namespace server
