// Choosing the host whose folders and lists map a request, and the CGI alias lookups over them.
#include "server/host_lists.h"

#include <algorithm>

namespace server {
namespace {

// Rows are used only as far as every parallel list reaches, so a count that disagrees with the
// lists never reads past one of them.
std::size_t Rows(DWORD count, std::size_t a, std::size_t b, std::size_t c) {
  return std::min({static_cast<std::size_t>(count), a, b, c});
}

// The settings and a virtual host record name their lists alike.
template <typename Owner>
void TakeLists(const Owner& o, HostLists& h) {
  h.cgiNames = &o.CGIAliasNames;
  h.cgiDirs = &o.CGIAliasDirs;
  h.cgiEnabled = &o.CGIAliasEnabled;
  h.cgiCount = Rows(o.CGIAliasCount, o.CGIAliasNames.size(), o.CGIAliasDirs.size(),
                    o.CGIAliasEnabled.size());
  h.aliasNames = &o.AliasNames;
  h.aliasDirs = &o.AliasDirs;
  h.aliasEnabled = &o.AliasEnabled;
  h.aliasCount =
      Rows(o.AliasCount, o.AliasNames.size(), o.AliasDirs.size(), o.AliasEnabled.size());
}

}  // namespace

std::optional<HostLists> SelectHostLists(const shell::Settings& s, int vhostIndex) {
  HostLists h;
  if (vhostIndex < 0) {
    h.root = &s.DocumentRoot;
    h.subHome = s.SubHome != 0;
    h.userName = &s.UserName;
    h.publicName = &s.PublicName;
    TakeLists(s, h);
    return h;
  }
  const auto index = static_cast<std::size_t>(vhostIndex);
  if (index >= s.VirtualHosts.size() || s.VirtualHosts[index] == nullptr) return std::nullopt;
  const shell::VHost& v = *s.VirtualHosts[index];
  h.root = &v.DocRoot;
  h.subHome = v.SubHome != 0;
  h.userName = &v.UserName;
  h.publicName = &v.PublicName;
  h.cgiNamesMarked = true;
  TakeLists(v, h);
  return h;
}

std::string_view TrimFolder(std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

namespace {

template <typename Matches>
std::optional<AliasMatch> FindCgiAliasBy(const HostLists& host, Matches matches) {
  for (std::size_t i = 0; i < host.cgiCount; ++i) {
    if ((*host.cgiEnabled)[i] == 0 || (*host.cgiDirs)[i].empty()) continue;
    std::string_view name = (*host.cgiNames)[i];
    if (host.cgiNamesMarked && !name.empty()) name.remove_prefix(1);
    const std::string& folder = (*host.cgiDirs)[i];
    if (matches(name, std::string_view(folder))) {
      return AliasMatch{static_cast<int>(i), std::string(name), folder};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<AliasMatch> FindCgiAliasIn(const HostLists& host, std::string_view url) {
  return FindCgiAliasBy(host, [&](std::string_view name, std::string_view) {
    return url.starts_with(name) && FollowedBySlashOrEnd(url, name.size());
  });
}

std::optional<AliasMatch> FindCgiAliasDirIn(const HostLists& host, std::string_view path) {
  return FindCgiAliasBy(host, [&](std::string_view, std::string_view folder) {
    folder = TrimFolder(folder);
    return path.starts_with(folder) && FollowedBySlashOrEnd(path, folder.size());
  });
}

}  // namespace server
