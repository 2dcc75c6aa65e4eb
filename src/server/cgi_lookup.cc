// CGI alias lookups under the list lock, and the program-association extension search.
#include "server/cgi_lookup.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "server/ansi_scan.h"

namespace server {

// Searches the configured lists for a CGI alias, or for a program-association extension inside a
// URL or path. The alias functions pick one host's lists and search them under a single shared
// hold of ListLock. The extension search walks the association rows under the same lock and
// reports position and token together. GetPathInfo and AssociatedExtensions are built on that
// search and take the lock only through it.
std::optional<AliasMatch> FindCgiAlias(std::string_view url, const shell::Settings& settings,
                                       int vhostIndex) {
  std::shared_lock lock(settings.ListLock);
  std::optional<HostLists> host = SelectHostLists(settings, vhostIndex);
  return host ? FindCgiAliasIn(*host, url) : std::nullopt;
}

std::optional<AliasMatch> FindCgiAliasDir(std::string_view path, const shell::Settings& settings,
                                          int vhostIndex) {
  std::shared_lock lock(settings.ListLock);
  std::optional<HostLists> host = SelectHostLists(settings, vhostIndex);
  return host ? FindCgiAliasDirIn(*host, path) : std::nullopt;
}

std::size_t FindAssociatedExtension(std::string_view text, std::string* token,
                                    const shell::Settings& settings) {
  // An extension begins with '.' and a separator follows it: a text with no '.' before its last
  // separator (a plain document's URL) holds none, and needs neither the lock nor the lists.
  const std::size_t firstDot = text.find('.');
  const std::size_t lastSeparator = text.find_last_of("/\\");
  if (firstDot == std::string_view::npos || lastSeparator == std::string_view::npos ||
      lastSeparator < firstDot) {
    return std::string_view::npos;
  }
  std::shared_lock lock(settings.ListLock);
  // The smallest of the three sizes bounds the loop, so a row index is valid in both lists: a
  // count of 5 with 4 names gives 4 rows.
  const std::size_t rows = std::min({static_cast<std::size_t>(settings.ProgsCount),
                                     settings.ProgsNames.size(), settings.ProgsAttrs.size()});
  if (rows == 0) return std::string_view::npos;
  AnsiScan scan;
  // Positions found in the lowered copy are used on the original text below, so both must have the
  // same length.
  const std::string lower = scan.LowerAscii(text);
  for (std::size_t row = 0; row < rows; ++row) {
    if ((settings.ProgsAttrs[row] & 1) == 0) continue;
    const std::string names = scan.LowerAscii(settings.ProgsNames[row]);
    // Each extension runs from a '.' to a blank, a ',' or the end.
    for (std::size_t dot = names.find('.'); dot != std::string::npos;) {
      std::size_t end = names.find_first_of(" ,", dot);
      if (end == std::string::npos) end = names.size();
      const std::string extension = names.substr(dot, end - dot);
      // The whole text is searched for '/' first: in "/a.pl\x.pl/y" the later ".pl/" at 7 wins
      // over the earlier ".pl\".
      for (char separator : {'/', '\\'}) {
        const std::size_t at = lower.find(extension + separator);
        if (at != std::string::npos) {
          // The token keeps the letter case of the text, not that of the list: "/A.PL/x" gives
          // ".PL/".
          if (token != nullptr) *token = std::string(text.substr(at, extension.size())) + separator;
          return at;
        }
      }
      dot = names.find('.', end);
    }
  }
  return std::string_view::npos;
}

std::size_t GetPathInfo(std::string_view url, std::string* scriptPath,
                        const shell::Settings& settings) {
  std::string token;
  const std::size_t at = FindAssociatedExtension(url, &token, settings);
  if (at == std::string_view::npos || token.back() != '/') return std::string_view::npos;
  if (scriptPath != nullptr) {
    const std::string extension = AnsiScan().LowerAscii(token);
    // With the token ".pl/", "/www/a.pl/x" is cut at 6 + 4 - 1 = 9 characters, leaving
    // "/www/a.pl".
    const std::size_t cut = AnsiScan().LowerAscii(*scriptPath).find(extension);
    if (cut != std::string::npos) scriptPath->resize(cut + extension.size() - 1);
  }
  return at + token.size() - 1;
}

http_text::AssociatedExtensionFinder AssociatedExtensions(const shell::Settings& settings) {
  // The finder holds a reference to the settings, so they must outlive it. It takes ListLock anew
  // at each call.
  return [&settings](std::string_view text) {
    std::string token;
    return FindAssociatedExtension(text, &token, settings) == std::string_view::npos ? std::string() : token;
  };
}

}  // namespace server
