// The libraries the server loads at run time through the DLL layer: the proxy library (its
// version, the log files and SOCKS users it is handed, its cache operations, its gateways and
// SOCKS server), the service library's check for an installed service, the WebDAV library and
// the dial-up library. A missing library or export is reported as a box or a start-up failure.
#pragma once

#include "platform/win32/win_types.h"

namespace server {

class httpWindow;

// Each returns false when the start must fail (its report has been made).
bool LoadProxyLibrary(httpWindow& window);
bool LoadServiceLibrary(httpWindow& window);
// The CGI account of a service: the first value of SVC\Account of the profile "default" names
// it (its data, the password, is not needed here). Its token, or null for "SYSTEM" (any letter
// case), a missing key or value, or an account that does not exist. The settings' CgiAccountName
// keeps the name of an account other than "SYSTEM", so that programs are refused rather than run
// as the service itself when its token is null.
HANDLE LogonCgiAccount(httpWindow& window);
void LoadDavLibrary(httpWindow& window);
void LoadRasLibrary(httpWindow& window);
// The gateway rows and the SOCKS server through the proxy library's GateWay; false when the
// start must fail. `*quietEnd` is set when the SOCKS server got no thread: the start ends there
// without a message.
bool StartGateways(httpWindow& window, bool* quietEnd);

// The stop's release: freeSocksAuth, then every library unloaded (or held for threads still in
// the server); the operations become null.
void UnloadLibraries(httpWindow& window, bool threadsLeft);

}  // namespace server
