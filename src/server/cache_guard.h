// The proxy cache seen from the web side: the cache root may lie inside the document tree (it is
// the document root by default), and what the proxy's users fetched, the cache's journal and its
// index files are no documents of the site.
#pragma once

#include <string_view>

#include "shell/settings.h"

namespace server {

// Whether, with the cache on, a mapped file path lies in a scheme folder of CacheRoot ("http",
// "ftp", "info") or names the journal (".modified", ".tmp") or the root index (".cachefiles").
bool LiesInProxyCache(const shell::Settings& s, std::string_view path);

}  // namespace server
