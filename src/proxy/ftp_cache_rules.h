// Whether a cached ftp:// response may answer the request as it stands, or which reason sends
// the request to the FTP server (the label the cache log and the library get). Apart from the
// sockets and files so that every rule can be tried on a block of text and a few times.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace proxy {

struct FtpCachedCopy {
  std::string block;          // the file's first block (at most 8192 bytes); the 304 rewrite edits it
  std::int64_t fileSize = 0;
  std::int64_t fileTime = 0;  // the cache file's last write
};

struct FtpCacheClock {
  std::int64_t now = 0;
  std::int64_t ifModifiedSince = 0;  // the request's, 0 when none
  bool expiryCheck = true;           // CacheExpiryCheck
  double lastModifiedFactor = 0.2;   // CacheLastModifiedFactor: the fraction, 0.2 for 20 %
  std::int64_t defaultExpirySeconds = 0;
};

struct FtpCacheVerdict {
  // Empty: the copy answers; else the label of the re-fetch.
  std::string refetch;
  bool headerOnly = false;  // the answer is the copy's header block, rewritten to 304
  // A re-fetch that the library may finish from the copy: the offset of the copy's body end
  // (0 without a Last-Modified), the expected body length and the copy's Last-Modified.
  bool resume = false;
  std::int64_t resumeOffset = 0;
  std::int64_t expectedLength = 0;
  std::int64_t lastModified = 0;
};

FtpCacheVerdict JudgeFtpCopy(FtpCachedCopy& copy, const FtpCacheClock& clock);

// The clock of a request at `now` under the settings.
FtpCacheClock FtpCacheClockFor(const shell::Settings& s, std::string_view request, std::int64_t now);

// Removes the request's If-Modified-Since line (the text from "If-modified-", else
// "If-Modified-", to the end of its line), as a resume asks for the whole rest.
void RemoveIfModifiedSince(std::string& request);

}  // namespace proxy
