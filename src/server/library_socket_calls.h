// The socket layer's calls as the proxy library receives them after its load: the SOCKET numbers
// it is handed are the program's, so it works on them through the program's one socket table.
#pragma once

#include "libs/torlan/torlan_api.h"

namespace server {

const torlan::SocketCalls& LibrarySocketCalls();

}  // namespace server
