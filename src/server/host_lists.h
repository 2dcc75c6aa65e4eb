// The folders and lists that map the URLs of one host: the main host's from the settings, or a
// virtual host's from its record, where every alias name (CGI aliases included) begins with a
// state character. Used by the mapping code with the settings' ListLock held shared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"
#include "shell/settings.h"

namespace server {

// One enabled alias found for a URL or a folder.
struct AliasMatch {
  int index = -1;
  std::string name;    // the URL path, without a state character
  std::string folder;  // the folder as configured
};

struct HostLists {
  const std::string* root = nullptr;
  bool subHome = false;
  const std::string* userName = nullptr;
  const std::string* publicName = nullptr;
  bool cgiNamesMarked = false;  // CGI alias names begin with a state character
  const std::vector<std::string>* cgiNames = nullptr;
  const std::vector<std::string>* cgiDirs = nullptr;
  const std::vector<BYTE>* cgiEnabled = nullptr;
  std::size_t cgiCount = 0;
  const std::vector<std::string>* aliasNames = nullptr;  // always marked
  const std::vector<std::string>* aliasDirs = nullptr;
  const std::vector<BYTE>* aliasEnabled = nullptr;
  std::size_t aliasCount = 0;
};

// The main host for an index below 0, else that virtual host; none for an index that names no
// record (a list replaced since the index was chosen): such a request maps nothing rather than
// another host's documents. The caller holds ListLock shared while it uses the result.
std::optional<HostLists> SelectHostLists(const shell::Settings& settings, int vhostIndex);

// A name or folder ends at `at` in the text: '/' or the end follows it there.
inline bool FollowedBySlashOrEnd(std::string_view text, std::size_t at) {
  return at == text.size() || text[at] == '/';
}

// A folder without its trailing '/'s: "/srv/www/" and "/srv/www" are the same root.
std::string_view TrimFolder(std::string_view folder);

// The first enabled CGI alias whose name begins the URL, followed there by '/' or the end.
// Aliases with an empty folder are never used (they would map onto the file-system root).
std::optional<AliasMatch> FindCgiAliasIn(const HostLists& host, std::string_view url);
// The first enabled CGI alias whose folder begins the path, followed there by '/' or the end.
std::optional<AliasMatch> FindCgiAliasDirIn(const HostLists& host, std::string_view path);

// The enabled aliases in order, name without its state character; an empty folder is skipped.
template <typename Visit>
bool ForEachAlias(const HostLists& host, Visit visit) {
  for (std::size_t i = 0; i < host.aliasCount; ++i) {
    if ((*host.aliasEnabled)[i] == 0 || (*host.aliasDirs)[i].empty()) continue;
    std::string_view name = (*host.aliasNames)[i];
    if (!name.empty()) name.remove_prefix(1);
    if (visit(static_cast<int>(i), name, std::string_view((*host.aliasDirs)[i]))) return true;
  }
  return false;
}

}  // namespace server
