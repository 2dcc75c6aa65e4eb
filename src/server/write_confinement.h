// Whether a write of the server stays inside the tree its URL maps into. Reads follow symbolic
// links, as other servers do; a write (PUT, DELETE, MOVE and its destination) must not reach a
// file or folder outside the mapped folder through one.
#pragma once

#include <string>
#include <string_view>

namespace server {

struct Request;

// True when the real path of `path` (the file `url` maps to, in the ANSI code page) lies under
// the real folder that `url` maps under: the name itself when it exists (a link followed to what
// it names), else its parent folder with the name appended. False too when the folder or the name
// cannot be resolved or converted.
bool WriteStaysInTree(const Request& r, std::string_view url, const std::string& path);

}  // namespace server
