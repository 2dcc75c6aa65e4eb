// The path and URL steps of the WebDAV methods: parents, last segments, folder forms, and the
// check that a write stays inside the folder its URL maps under.
#include "libs/osken/dav_paths.h"

#include "libs/osken/dav_exchange.h"
#include "libs/osken/osken_api.h"
#include "platform/win32/os_files.h"

namespace osken {

// Takes paths and URLs apart as plain text, and resolves links only for the two checks that need
// the real folder. Those checks compare resolved paths on both sides, so a mapped root that is
// itself reached through a link still matches. Trailing slashes are dropped first throughout,
// except for a lone "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  const std::string name = WithoutTrailingSlash(path);
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/srv/www/" gives "/srv", and "/srv" gives "/" rather than an empty string.
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string LastSegment(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsSameOrInside(std::string_view url, std::string_view base) {
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  while (url.size() > 1 && url.back() == '/') url.remove_suffix(1);
  if (base == "/") return true;
  // The character after the base must be '/', or "/docs2" would count as inside "/docs".
  return url == base || (url.size() > base.size() && url.starts_with(base) && url[base.size()] == '/');
}

bool NamesPropertyStore(std::string_view url) {
  for (std::size_t start = 0; start < url.size();) {
    std::size_t end = url.find('/', start);
    if (end == std::string_view::npos) end = url.size();
    // Whole segments are compared, so a longer name that merely contains the store's name doesn't
    // match.
    if (url.substr(start, end - start) == kPropertyStoreName) return true;
    start = end + 1;
  }
  return false;
}

bool WriteStaysInside(Exchange& x, const std::string& url, const std::string& path) {
  const std::string root = win32::os::RealPath(x.MappedRoot(url));
  if (root.empty()) return false;
  const std::string name = WithoutTrailingSlash(path);
  win32::os::FileStatus st;
  std::string real = win32::os::LinkStatus(name, &st) == 0 ? win32::os::RealPath(name) : std::string();
  if (real.empty()) {
    const std::string parent = win32::os::RealPath(ParentOf(name));
    if (parent.empty()) return true;  // nothing to write into: the method's own answer follows
    real = parent + "/" + LastSegment(name);
  }
  return IsSameOrInside(real, root);
}

bool IsMappedRoot(Exchange& x, const std::string& url, const std::string& path) {
  const std::string root = win32::os::RealPath(x.MappedRoot(url));
  // A URL without a resolvable root counts as a mapped root too, so that Delete refuses such a
  // folder.
  return root.empty() || win32::os::RealPath(WithoutTrailingSlash(path)) == root;
}

}  // namespace osken
