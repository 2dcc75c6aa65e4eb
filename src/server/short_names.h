// Short (8.3) names in request paths: a URL that names a file by a short name ("/DOCUME~1/x")
// is answered with a redirect to the URL with the long names, so that no rule written for the
// long name can be passed by the short one. Linux file systems have no short names: the default
// lookup finds none, and tests give a lookup of their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace server {

// Given a file path whose last segment holds a '~', gives that file's long name (the last
// segment only) and true; false when no file has that name. Names are matched exactly:
// wildcards are not patterns.
using LongNameLookup = std::function<bool(const std::string& path, std::string& longName)>;

// The lookup of this platform: there are no short names, so it finds none.
bool FindNoLongName(const std::string& path, std::string& longName);

// Whether the URL names a file by a short name. *longUrl is cleared, and gets the URL with long
// names when true. A '~' right after '/' (a user folder) and a '~' inside PATH_INFO are no short
// names; when the long names cannot all be found the answer is false with *longUrl empty.
bool CheckShortName(std::string_view url, std::string& longUrl, const shell::Settings& settings,
                    int vhostIndex, const LongNameLookup& lookup = FindNoLongName);

// Replaces, segment by segment, each path segment holding a '~' (after the mapped prefix, up to a
// '?') by the long name the lookup gives. False with *longUrl empty when a segment has no long
// name or when nothing was replaced.
bool ExpandShortNames(std::string_view url, std::string& longUrl,
                      const shell::Settings& settings, int vhostIndex,
                      const LongNameLookup& lookup = FindNoLongName);

}  // namespace server
