// Short-name detection and expansion over the URL mapping. Each round maps the URL built so far
// (an expanded name may bring it under another alias) and replaces one segment; the search goes
// on after the names already replaced, so a long name that itself holds a '~' ends the work.
#include "server/short_names.h"

#include "server/ansi_scan.h"
#include "server/cgi_lookup.h"
#include "server/url_mapping.h"

namespace server {
namespace {

// A URL of 1023 bytes has fewer segments than this.
constexpr int kMaxRounds = 512;

}  // namespace

bool FindNoLongName(const std::string&, std::string&) { return false; }

bool ExpandShortNames(std::string_view url, std::string& longUrl,
                      const shell::Settings& settings, int vhostIndex,
                      const LongNameLookup& lookup) {
  const AnsiScan scan;
  std::string current(url);
  std::size_t doneInUrl = 0;  // the URL up to here holds long names only
  bool expanded = false;
  for (int round = 0; round < kMaxRounds; ++round) {
    std::string path;
    std::string prefix;
    const std::size_t at = MapUrlToPath(current, path, &prefix, settings, vhostIndex);
    if (at == std::string::npos) break;
    // path.substr(at) is the URL after the prefix.
    const std::size_t done = doneInUrl > prefix.size() ? at + (doneInUrl - prefix.size()) : at;
    std::size_t tilde = std::string::npos;
    for (std::size_t i = at; i < path.size() && path[i] != '?'; i = scan.Next(path, i)) {
      if (path[i] == '~' && i >= done) {
        tilde = i;
        break;
      }
    }
    if (tilde == std::string::npos) {
      if (!expanded) break;
      longUrl = prefix + path.substr(at);
      return true;
    }
    std::size_t start = path.rfind('/', tilde);
    start = start == std::string::npos || start < at ? at : start + 1;
    std::size_t end = path.find_first_of("/?", tilde);
    if (end == std::string::npos) end = path.size();

    std::string longName;
    if (!lookup(path.substr(0, end), longName)) break;
    std::string next = prefix + path.substr(at, start - at) + longName;
    doneInUrl = next.size();
    next += path.substr(end);
    current = std::move(next);
    expanded = true;
    if (end == path.size() || path[end] == '?') {
      longUrl = current;
      return true;
    }
  }
  longUrl.clear();
  return false;
}

bool CheckShortName(std::string_view url, std::string& longUrl, const shell::Settings& settings,
                    int vhostIndex, const LongNameLookup& lookup) {
  longUrl.clear();
  const AnsiScan scan;
  const std::size_t first = scan.Find(url, '~');
  if (first == std::string_view::npos) return false;
  const std::size_t pathInfo = GetPathInfo(url, nullptr, settings);
  if (pathInfo != std::string_view::npos && pathInfo <= first) return false;
  for (std::size_t i = first; i != std::string_view::npos; i = scan.Find(url, '~', i + 1)) {
    if (i > 0 && url[i - 1] == '/') continue;
    if (ExpandShortNames(url, longUrl, settings, vhostIndex, lookup) && longUrl != url) {
      return true;
    }
    longUrl.clear();
    return false;
  }
  return false;
}

}  // namespace server
