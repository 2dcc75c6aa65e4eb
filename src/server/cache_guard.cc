// The proxy cache kept out of the site: its files, journal and index are no documents.
#include "server/cache_guard.h"

#include <string>

namespace server {
namespace {

// The path with every run of '/' made one and no '/' at its end.
std::string Tidy(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

bool LiesInProxyCache(const shell::Settings& s, std::string_view path) {
  if (!s.Cache || s.CacheRoot.empty()) return false;
  const std::string root = Tidy(s.CacheRoot);
  const std::string file = Tidy(path);
  const std::string prefix = root == "/" ? root : root + "/";
  if (file.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = file.substr(prefix.size());
  const std::string top = rest.substr(0, rest.find('/'));
  if (top == "http" || top == "ftp" || top == "info") return true;
  return rest == ".modified" || rest == ".tmp" || rest == ".cachefiles";
}

}  // namespace server
