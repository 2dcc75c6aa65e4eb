// Paths and URLs as the library's methods take them apart: a name's parent, its last segment,
// the folder form of a URL, and the check that a write stays inside the folder its URL maps under.
#pragma once

#include <string>
#include <string_view>

namespace osken {

class Exchange;

std::string WithoutTrailingSlash(std::string path);
// The folder that holds the name; "." for a bare name.
std::string ParentOf(const std::string& path);
// The last segment of a path or URL, trailing '/' not counted.
std::string LastSegment(std::string_view path);
// Whether `url` is `base` or lies inside it (URLs without their trailing '/').
bool IsSameOrInside(std::string_view url, std::string_view base);

// Whether a segment of the URL is the store of dead properties.
bool NamesPropertyStore(std::string_view url);

// Whether a write to `path` (at `url`) stays in the folder the URL maps under once every link is
// resolved: the name itself when it exists, else its parent folder. A symbolic link that leads out
// of the tree makes it false, and so does a URL that maps nothing.
bool WriteStaysInside(Exchange& x, const std::string& url, const std::string& path);
// Whether `path` is the folder its URL maps under itself (the document root, an alias's folder),
// which no request deletes, replaces or moves, and whose properties would lie outside it.
bool IsMappedRoot(Exchange& x, const std::string& url, const std::string& path);

}  // namespace osken
