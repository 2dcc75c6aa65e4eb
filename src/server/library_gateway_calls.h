// What the proxy library's gateways and SOCKS server use of the program after its load: the
// socket calls, listeners, threads in the program's handle table (which the stop waits for and
// which keep the library loaded while they run), the address rules and the log writer.
#pragma once

#include "libs/torlan/torlan_api.h"

namespace server {

const torlan::GatewayCalls& LibraryGatewayCalls();

}  // namespace server
