// URL-to-path mapping and its reverse. Folders are joined to the rest of a URL by string (never
// std::filesystem's operator/, which drops the folder before a rest that begins with '/'), and an
// alias or a user name matches only before '/' or the end, so the rest of a mapped URL always
// begins with '/' and stays under the folder it chose.
#include "server/url_mapping.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "platform/win32/text_cp932.h"
#include "server/host_lists.h"

namespace server {
namespace {

// The rest of a URL after the user name is bounded like the request buffers.
constexpr std::size_t kUserRestMax = 1023;

// The reverse mapping also takes a blank after a folder: a command line "folder/prog args".
bool FollowedBySeparator(std::string_view text, std::size_t at) {
  return FollowedBySlashOrEnd(text, at) || text[at] == ' ';
}

bool UserFolderApplies(const HostLists& host) {
  return host.subHome && host.userName->size() > 2 && !host.root->empty();
}

// The document root, one '/' and the public name.
std::string UserFolder(const HostLists& host) {
  std::string_view name = *host.publicName;
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  name = TrimFolder(name);
  if (name.empty()) return *host.root;
  std::string folder(TrimFolder(*host.root));
  folder += '/';
  folder += name;
  return folder;
}

// folder + rest with exactly one '/' between them; returns where the rest begins.
std::size_t JoinFolder(std::string_view folder, std::string_view rest, std::string& path) {
  if (rest.empty()) {
    path.assign(folder);
    return path.size();
  }
  path.assign(TrimFolder(folder));
  const std::size_t at = path.size();
  if (rest.front() != '/') path += '/';
  path += rest;
  return at;
}

// A URL path and the rest of a file path after its folder ('/...', ' ...' or empty).
std::size_t JoinUrl(std::string_view name, std::string_view rest, std::string& url) {
  if (!rest.empty() && rest.front() == '/') name = TrimFolder(name);
  url.assign(name);
  const std::size_t at = url.size();
  url += rest;
  if (url.empty()) {
    url = "/";
    return 1;
  }
  return at;
}

void SetPrefix(std::string* prefix, std::string_view text) {
  if (prefix != nullptr) prefix->assign(text);
}

}  // namespace

std::size_t MapUrlToPath(std::string_view url, std::string& path, std::string* prefix,
                         const shell::Settings& settings, int vhostIndex) {
  path.clear();
  SetPrefix(prefix, {});
  if (url.empty()) return std::string::npos;
  std::shared_lock lock(settings.ListLock);
  const std::optional<HostLists> host = SelectHostLists(settings, vhostIndex);
  if (!host) return std::string::npos;

  if (std::optional<AliasMatch> cgi = FindCgiAliasIn(*host, url)) {
    SetPrefix(prefix, url.substr(0, cgi->name.size()));
    return JoinFolder(cgi->folder, url.substr(cgi->name.size()), path);
  }

  std::size_t at = std::string::npos;
  const std::string& user = *host->userName;
  if (UserFolderApplies(*host) && url.starts_with(user) && FollowedBySlashOrEnd(url, user.size())) {
    std::string_view rest = url.substr(user.size());
    rest = rest.substr(0, cp932::AnsiIsCp932() ? cp932::FitLength(rest, kUserRestMax)
                                               : std::min(rest.size(), kUserRestMax));
    at = JoinFolder(UserFolder(*host), rest, path);
    SetPrefix(prefix, user);
  }
  ForEachAlias(*host, [&](int, std::string_view name, std::string_view folder) {
    if (!url.starts_with(name) || !FollowedBySlashOrEnd(url, name.size())) return false;
    at = JoinFolder(folder, url.substr(name.size()), path);
    SetPrefix(prefix, url.substr(0, name.size()));
    return true;
  });
  if (at == std::string::npos && !host->root->empty()) at = JoinFolder(*host->root, url, path);
  return at;
}

std::size_t MapPathToUrl(std::string_view path, std::string& url, std::string* prefix,
                         const shell::Settings& settings, int vhostIndex) {
  url.clear();
  SetPrefix(prefix, {});
  if (path.empty()) return std::string::npos;
  std::shared_lock lock(settings.ListLock);
  const std::optional<HostLists> host = SelectHostLists(settings, vhostIndex);
  if (!host) return std::string::npos;

  if (std::optional<AliasMatch> cgi = FindCgiAliasDirIn(*host, path)) {
    const std::size_t length = TrimFolder(cgi->folder).size();
    SetPrefix(prefix, path.substr(0, length));
    return JoinUrl(cgi->name, path.substr(length), url);
  }

  std::size_t at = std::string::npos;
  if (UserFolderApplies(*host)) {
    const std::string folder(TrimFolder(UserFolder(*host)));
    if (path.starts_with(folder) && FollowedBySeparator(path, folder.size())) {
      at = JoinUrl(*host->userName, path.substr(folder.size()), url);
      SetPrefix(prefix, folder);
    }
  }
  ForEachAlias(*host, [&](int, std::string_view name, std::string_view folder) {
    folder = TrimFolder(folder);
    if (!path.starts_with(folder) || !FollowedBySeparator(path, folder.size())) return false;
    at = JoinUrl(name, path.substr(folder.size()), url);
    SetPrefix(prefix, path.substr(0, folder.size()));
    return true;
  });
  if (at != std::string::npos || host->root->empty()) return at;

  const std::string_view root = TrimFolder(*host->root);
  if (!path.starts_with(root) || !FollowedBySeparator(path, root.size())) return at;
  const std::string_view rest = path.substr(root.size());
  if (rest.empty() || rest.front() != '/') url = "/";
  url += rest;
  SetPrefix(prefix, root.empty() ? std::string_view("/") : root);
  return url.size() - rest.size();
}

}  // namespace server
