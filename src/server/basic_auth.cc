// Basic authentication: the realm that covers a URL, the Base64 credentials of the request, the
// realm's list of users and groups, and the password against the user row's crypt hash.
#include "server/basic_auth.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "server/access_control.h"
#include "server/ansi_scan.h"
#include "server/client_connection.h"
#include "shell/auth_rows.h"
#include "text/base64.h"

namespace server {
namespace {

constexpr std::string_view kListSeparators = " \t,";
// Decoded credentials beyond this are dropped: a user name has at most 63 characters and only
// the first 8 characters of a password count.
constexpr std::size_t kCredentialsMax = 1024;

// Whether `accept` holds for an entry of the list (entries separated by blanks and commas).
template <class Accept>
bool AnyListEntry(std::string_view list, const Accept& accept) {
  std::size_t at = 0;
  while ((at = list.find_first_not_of(kListSeparators, at)) != std::string_view::npos) {
    const std::size_t end = std::min(list.find_first_of(kListSeparators, at), list.size());
    if (accept(list.substr(at, end - at))) return true;
    at = end;
  }
  return false;
}

std::string_view AfterLastColon(std::string_view row) {
  const std::size_t colon = row.rfind(':');
  return colon == std::string_view::npos ? std::string_view() : row.substr(colon + 1);
}

struct CoveringRealm {
  std::string name;
  std::string list;
};

// The realm row with the longest path that covers the URL, under ListLock.
bool FindRealm(const shell::Settings& s, const std::string& lowerUrl, bool writing,
               CoveringRealm* out) {
  const AnsiScan scan;
  std::size_t bestLength = 0;
  bool found = false;
  for (const std::string& row : s.HTPasswdRows) {
    if (row.empty()) continue;
    const std::size_t first = row.find(':', 1);
    if (first == std::string::npos) continue;
    const std::size_t second = row.find(':', first + 1);
    if (second == std::string::npos) continue;
    if (writing && row[0] == ' ') continue;
    std::string path(row, first + 1, second - first - 1);
    path.erase(0, path.find_first_not_of(' '));
    path.erase(path.find_last_not_of(' ') + 1);
    path = scan.LowerAscii(CollapseRulePath(path));
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() > 1) path += '/';
    // The path without its final '/' is covered as well, so that a realm on one file or on a
    // resource that is not redirected to its folder form protects it.
    const bool covers = lowerUrl.starts_with(path) ||
                        (path.size() > 1 && lowerUrl == std::string_view(path).substr(0, path.size() - 1));
    if (!covers || (found && path.size() <= bestLength)) continue;
    found = true;
    bestLength = path.size();
    out->name.assign(row, 1, first - 1);
    out->list = AfterLastColon(row);
  }
  return found;
}

// Whether the realm's list admits the user directly or through a group it names, under ListLock.
bool UserListed(const shell::Settings& s, std::string_view realmList, std::string_view user) {
  if (FindNameInList(realmList, user)) return true;
  for (const std::string& row : s.GroupRows) {
    const std::size_t colon = row.find(':');
    if (colon == std::string::npos) continue;
    if (FindNameInList(AfterLastColon(row), user) &&
        AnyListEntry(realmList, [group = std::string_view(row).substr(0, colon)](std::string_view entry) {
          return entry == group;
        })) {
      return true;
    }
  }
  return false;
}

// The hash of the first user row of that name (leading blanks and tabs dropped), under ListLock.
bool UserHash(const shell::Settings& s, std::string_view user, std::string* hash) {
  for (const std::string& row : s.PasswdRows) {
    const std::size_t colon = row.find(':');
    if (colon == std::string::npos || std::string_view(row).substr(0, colon) != user) continue;
    const std::size_t start = row.find_first_not_of(" \t", colon + 1);
    *hash = start == std::string::npos ? std::string() : row.substr(start);
    return true;
  }
  return false;
}

// "host - - [" becomes "host - user [".
void PutUserIntoLogPrefix(std::string& prefix, std::string_view user) {
  const std::size_t at = prefix.find("- -");
  if (at != std::string::npos) prefix.replace(at + 2, 1, user);
}

}  // namespace

bool MatchNamePattern(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == name;
  const std::string_view head = pattern.substr(0, star);
  const std::string_view tail = pattern.substr(star + 1);
  return name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

bool UnderRealm(const shell::Settings& s, std::string_view url) {
  if (!s.ACL) return false;
  const AnsiScan scan;
  const std::string lowerUrl = scan.LowerAscii(url);
  std::shared_lock lock(s.ListLock);
  for (const std::string& row : s.HTPasswdRows) {
    const std::size_t first = row.find(':');
    if (first == std::string::npos) continue;
    const std::size_t second = row.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string path = scan.LowerAscii(std::string_view(row).substr(first + 1, second - first - 1));
    if (lowerUrl.find(path) != std::string::npos) return true;
  }
  return false;
}

bool FindNameInList(std::string_view list, std::string_view name) {
  return AnyListEntry(list, [name](std::string_view entry) { return MatchNamePattern(entry, name); });
}

bool CheckBasicAuth(const shell::Settings& s, ClientConnection& conn, std::string_view url,
                    std::string_view method, std::string_view authorization, int* result,
                    std::string* realmName) {
  *result = kRealmPassed;
  const std::string lowerUrl = AnsiScan().LowerAscii(CollapseRulePath(url));
  const bool writing = method.starts_with("PU") || method.starts_with('D') || method.starts_with('M');

  std::shared_lock<std::shared_mutex> lock(s.ListLock);
  CoveringRealm realm;
  if (!FindRealm(s, lowerUrl, writing, &realm)) {
    *result = kNoRealm;
    return true;
  }
  conn.request.AuthRealm = realm.name;
  if (realmName != nullptr) *realmName = realm.name;

  *result = 401;
  const std::size_t basic = authorization.find("Basic");
  if (basic == std::string_view::npos) return false;
  std::string_view encoded = authorization.substr(basic + 5);
  encoded.remove_prefix(std::min(encoded.find_first_not_of(" \t"), encoded.size()));
  const std::string credentials = base64::Decode(encoded, kCredentialsMax);
  const std::size_t colon = credentials.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string user(credentials.substr(0, colon));
  const std::string password(credentials.substr(colon + 1));

  std::string hash;
  if (!UserListed(s, realm.list, user) || !UserHash(s, user, &hash)) return false;
  lock.unlock();
  // The hash is checked outside the lock: crypt is the slow part.
  if (!shell::CheckPassword(password, hash)) return false;

  PutUserIntoLogPrefix(conn.link.LogPrefix, user);
  *result = kRealmPassed;
  return true;
}

}  // namespace server
