// Basic authentication against the realm rows: the realm whose path covers the URL, the users
// and groups its method list names, the "Authorization: Basic" credentials decoded and the
// password checked against the stored crypt() hash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace server {

class ClientConnection;

// CheckBasicAuth's results besides 401.
inline constexpr int kNoRealm = -1;     // no realm covers the URL (nothing to check)
inline constexpr int kRealmPassed = 0;  // a realm covers it and the credentials pass

// Checks the request against the realms. Returns true with *result:
//   kNoRealm      no realm covers the URL,
//   kRealmPassed  a realm covers it and the credentials pass (the user name is put into
//                 conn.link.LogPrefix),
//   401           a realm covers it and the credentials are missing or wrong; *realmName gets
//                 the realm's name for the WWW-Authenticate header.
// Takes the settings' ListLock shared.
bool CheckBasicAuth(const shell::Settings& s, ClientConnection& conn, std::string_view url,
                    std::string_view method, std::string_view authorization, int* result,
                    std::string* realmName);

// With ACLOnly, a folder is listed only below a realm's path: whether some realm row's path
// (between its first and second ':') occurs in `url`, letter case ignored; never without ACL.
// Takes the settings' ListLock shared.
bool UnderRealm(const shell::Settings& s, std::string_view url);

// Whether an entry of `list` (entries separated by blanks and commas) equals `name` or, holding
// '*', is a pattern that MatchNamePattern accepts for it.
bool FindNameInList(std::string_view list, std::string_view name);

// The text before the pattern's first '*' begins the name and the text after it ends it, the two
// not overlapping ("*" alone matches every name; a later '*' is a character like any other).
// Letter case counts. A pattern without '*' must equal the name.
bool MatchNamePattern(std::string_view pattern, std::string_view name);

}  // namespace server
