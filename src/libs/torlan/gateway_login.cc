// The commands and the "USER name<d>host" login that the POP3 and FTP gateways share.
#include "libs/torlan/gateway_login.h"

#include <vector>

#include "libs/torlan/gateway_log.h"

namespace torlan {

// `command` has to be given in upper-case letters: clearing bit 0x20 turns 'u' (0x75) into 'U'
// (0x55) before the comparison.
bool IsCommand(const std::string& line, std::string_view command) {
  if (line.size() < command.size()) return false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if ((line[i] & ~0x20) != command[i]) return false;
  }
  // "USER" and "USER bob" match, while "USERS" does not.
  return line.size() == command.size() || line[command.size()] == ' ';
}

bool ChooseLogin(Connection& c, const std::string& who, const std::string& given,
                 const char* refusalCode, LoginTarget* target) {
  const std::vector<GatewayRow> rows = c.listener->Rows();
  // No row is chosen yet, so the first row's delimiters split the login for all rows of the port.
  SplitUserHost(given, rows.empty() ? "" : rows.front().delimiters, &target->user, &target->host);
  // An empty user is refused here, but an empty host passes, because the chosen row supplies it
  // below. The check comes before the log line that names the user.
  if (!IsCleanName(target->user) || (!target->host.empty() && !IsCleanName(target->host))) {
    c.Log(who + " refused: a user or host name with blanks or control characters");
    c.client.Send(std::string(refusalCode) + " Bad user or host name\r\n");
    return false;
  }
  const GatewayRow* row = RowForUser(rows, target->user);
  if (row == nullptr) {
    c.Log(who + " refused user " + target->user);
    c.client.Send(std::string(refusalCode) + " User not allowed\r\n");
    return false;
  }
  if (target->host.empty()) target->host = row->host;
  target->port = row->serverPort;
  return true;
}

}  // namespace torlan
