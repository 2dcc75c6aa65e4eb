// What the POP3 and FTP gateways share: their commands, and the login "USER name<d>host" that
// chooses the row (by the name) and the server (the host part, or the row's host without one).
#pragma once

#include <string>
#include <string_view>

#include "libs/torlan/gateway_listener.h"

namespace torlan {

// Whether the line is the command (letter case aside), alone or followed by a blank.
bool IsCommand(const std::string& line, std::string_view command);

struct LoginTarget {
  std::string user;
  std::string host;
  int port = 0;
};

// The user and the server of the argument of a USER command. A name with blanks or control
// characters, or a user no row admits, is logged and refused: the client gets the refusal, which
// begins with `refusalCode` ("-ERR", "530").
bool ChooseLogin(Connection& c, const std::string& who, const std::string& given,
                 const char* refusalCode, LoginTarget* target);

}  // namespace torlan
