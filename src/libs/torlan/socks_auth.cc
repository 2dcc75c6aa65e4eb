// The SOCKS server's users: the rows setSocksAuth handed over, and the check of a user, its
// password and its address against them.
#include "libs/torlan/socks_auth.h"

#include "libs/torlan/gateway_io.h"

namespace torlan {

bool SocksUserAdmitted(const SocksAuth& auth, const std::string& user, const std::string* password,
                       const std::string& address) {
  bool ownRows = false;
  if (!user.empty() && user != "*") {
    for (const SocksUser& row : auth.users) ownRows = ownRows || row.name == user;
  }
  const std::string& name = ownRows ? user : std::string("*");
  for (const SocksUser& row : auth.users) {
    if (row.name != name || row.passwordHash.empty() || row.hosts.empty()) continue;
    const bool passed = row.passwordHash == "*" ||
                        (password != nullptr && Calls()->passwordMatches(password->c_str(), row.passwordHash.c_str()));
    if (!passed) continue;
    if (Calls()->admitted(row.hosts.c_str(), "", "/", address.c_str())) return true;
  }
  return false;
}

}  // namespace torlan
