// Cache file names: where under CacheRoot the response to a GET or HEAD of a URL is kept.
// CacheRoot/<scheme>/<host folder>/<path>, the host as one folder ("www.example.com") or split
// at its dots into nested folders ("www/example/com"), a port other than the scheme's after it
// ("%3a8080"). Whatever the URL holds, the name stays below CacheRoot's scheme folder and never
// names a journal or an index file: every byte of a path segment outside a small safe set is
// %-encoded (after its own %XX escapes are decoded, so that two spellings of one URL share one
// name), and so is the leading dot of a segment. A path that ends with '/' is kept as the
// folder's "%index", a name no segment can give.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torlan {

inline constexpr char kFolderIndexName[] = "%index";

// The name for the request (its first line: method, absolute URL, version) relative to
// CacheRoot ("http/host/path"), or none when the response is not to be cached: a method other
// than GET or HEAD, a URL of another scheme, with user information, a query, a host of other
// characters than letters, digits, '.' and '-' (or only dots, or an empty label when nested),
// an empty path segment, or a name too long for a file system.
std::optional<std::string> CacheNameFor(std::string_view request, std::string_view scheme,
                                        unsigned cacheMethod);

// The full name: CacheRoot (without trailing '/') + '/' + the relative one; none when CacheRoot
// is empty or the whole name would not fit in the caller's 1024 bytes.
std::optional<std::string> CachePathFor(std::string_view request, std::string_view cacheRoot,
                                        std::string_view scheme, unsigned cacheMethod);

// Whether `name` is a cache file name below `cacheRoot` that CachePathFor can give: it starts
// with the root and a scheme folder, and no segment is empty, "." or "..".
bool IsCachePath(std::string_view name, std::string_view cacheRoot);

}  // namespace torlan
