// Whether the proxy cache can answer a request from a cached response, or why the response is
// fetched again (the reason label the cache log shows), from the request's header block and the
// cache file's first block, size and last write time. The rules are tried in a fixed order and
// the first that applies decides; cache-only mode answers "not in the cache" where a copy is of
// no use, and fetches only a copy that another connection is writing or that cannot be opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace proxy {

inline constexpr char kCreateLabel[] = "Create";
// A copy that no rule fetches again but whose own header says it is not to be used as it is.
inline constexpr char kNoCacheLabel[] = "Expires(CacheFile includes Cache-Control: no-cache)";
inline constexpr char kStaleLabel[] = "Expires(CacheFile Stale)";
// The cached response's first block: its header block must end inside it.
inline constexpr std::size_t kCacheBlockSize = 8192;

struct CacheRequest {
  std::string_view block;  // the request's header block
  bool head = false;
  bool options = false;
};

struct CachedCopy {
  bool busy = false;        // another connection is writing the file
  bool opened = true;       // the file could be opened for reading
  std::uint64_t size = 0;   // the file's size
  std::int64_t fileTime = 0;  // its last write time, seconds since 1970
  std::string_view first;   // its first bytes, up to kCacheBlockSize
};

struct CacheRules {
  bool cacheOnly = false;
  bool noCache = false;      // CacheNoCache: the client's no-cache is obeyed
  bool expiryCheck = false;  // CacheExpiryCheck
  double lastModifiedFactor = 0;
  std::int64_t defaultExpiryMinutes = 0;
  std::int64_t now = 0;
};

struct CacheDecision {
  enum Action {
    kServe,       // the cached response answers (NotModified: as a 304)
    kFetch,       // fetched from the origin (label says why)
    kNotInCache,  // cache-only mode and no usable copy
  } action = kFetch;
  std::string label = kCreateLabel;
  bool notModified = false;   // the client's If-Modified-Since holds: answered 304
  bool revalidate = false;    // fetched with If-Modified-Since of the cached Last-Modified
                              // (in place of the client's own)
  bool interrupted = false;   // the copy is shorter than its Content-Length: resume it
  std::string header;         // the cached header block as it is sent (Connection, Via out)
  std::size_t headerLength = 0;  // the header block's length in the file
  std::string lastModified;   // the cached Last-Modified value
};

CacheDecision DecideCache(const CacheRequest& request, const CachedCopy& copy,
                          const CacheRules& rules);

// Whether the response's Location (its first "\nLocation:") lies inside the request URL (the
// request line's second word), letter case ignored.
bool IsSelfRedirect(std::string_view request, std::string_view response);

// The end of a response's header block ("\r\n\r\n", "\n\n" or "\r\r"), or npos.
std::size_t ResponseHeaderEnd(std::string_view text);

}  // namespace proxy
