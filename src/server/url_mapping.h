// Request paths to file-system paths and back, for the main host (vhostIndex below 0) or one
// virtual host, through its CGI aliases, user folder, aliases and document root, in that order.
// Paths use '/'; a folder and the rest of a URL are joined with exactly one '/'. Each call takes
// the settings' ListLock shared, so the caller must not hold it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace server {

// Maps a normalised request path (see ResolveDotSegments) to its file:
//   1. under a CGI alias: the alias folder and the URL after the alias name;
//   2. with the user folder on and a user name longer than 2 characters that begins the URL
//      followed by '/' or the end: the document root, the public name, the URL after the name;
//   3. an enabled alias whose path begins the URL followed by '/' or the end (it replaces a user
//      folder match): the alias folder and the URL after the alias path;
//   4. otherwise the document root and the URL.
// *prefix (when given) gets the part of the URL that chose the folder (empty for the document
// root). Returns the position in `path` where the part after the prefix begins, so that
// path.substr(result) is the URL after the prefix. An empty URL, an empty document root or a
// virtual host that no longer exists map nothing: empty path, npos.
std::size_t MapUrlToPath(std::string_view url, std::string& path, std::string* prefix,
                         const shell::Settings& settings, int vhostIndex);

// The reverse: the URL that a file path has, trying the CGI alias folders, the user folder, the
// alias folders and the document root in the same order (a folder followed in the path by '/',
// the end or, except for CGI alias folders, a blank). *prefix gets the folder part of the path.
// Returns the position in `url` where the part after the prefix begins; npos with an empty URL
// and prefix when no folder holds the path.
std::size_t MapPathToUrl(std::string_view path, std::string& url, std::string* prefix,
                         const shell::Settings& settings, int vhostIndex);

}  // namespace server
