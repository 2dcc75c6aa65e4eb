// The gateway, SOCKS, error and socket trace logs of the library, each written only while the
// program has set its path. Entries are stamped by the program's log writer. No entry holds a
// password: callers log user and host names only, and only once they passed IsCleanName.
#pragma once

#include <string>
#include <string_view>

namespace torlan {

void WriteGatewayLog(const std::string& text);
void WriteSocksLog(const std::string& text);
void WriteErrorLog(const std::string& text);

// The socket trace log: a stamped header line naming the connection and the direction, then the
// bytes as they went.
void WriteTrace(std::string_view who, bool toServer, const char* data, int length);
bool TraceOn();

// A name taken from a client (a user, a host) that is safe to use in a command line and in a
// log: 1 to 255 bytes, none of them a control character, a blank or DEL.
bool IsCleanName(std::string_view name);

}  // namespace torlan
