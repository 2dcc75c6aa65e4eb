// The program's socket calls as the library holds them since setSocketCalls: the sockets the
// program hands over (the client's, an FTP control connection) are used through them only.
#pragma once

#include "libs/torlan/torlan_api.h"

namespace torlan {

// The calls, or null before the program handed them over.
const SocketCalls* ProgramSockets();

}  // namespace torlan
