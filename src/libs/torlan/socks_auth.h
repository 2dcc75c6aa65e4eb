// Who may use the SOCKS server, from the users that setSocksAuth handed over. A row is a user
// name, a password entry and the addresses it may come from:
// - the name "*" stands for every user without a row of their own, and for a client that names
//   no user (SOCKS 4 with an empty user id, SOCKS 5 without authentication); a user who has a row
//   of their own is judged by their own rows alone, never by the "*" rows;
// - the password entry "*" needs no password; an empty entry admits nobody; any other entry is a
//   crypt hash that the password given (SOCKS 5 user/password authentication) must match, which
//   a SOCKS 4 client, having no password to give, never does;
// - the addresses are patterns of the access rules ("*" is everyone); an empty list admits
//   nobody.
#pragma once

#include <string>

#include "libs/torlan/library_state.h"

namespace torlan {

// Whether the client at `address` may go on as `user` (empty: none named) with `password`
// (null: none given).
bool SocksUserAdmitted(const SocksAuth& auth, const std::string& user, const std::string* password,
                       const std::string& address);

}  // namespace torlan
