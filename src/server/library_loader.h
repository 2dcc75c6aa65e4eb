// The libraries the server loads at run time through the DLL layer: the proxy library (its
// version, the log files and SOCKS users it is handed, its cache operations, its gateways and
// SOCKS server), the service library's check for an installed service, the WebDAV library and
// the dial-up library. A missing library or export is reported as a box or a start-up failure.
#pragma once

namespace server {

class httpWindow;

// Each returns false when the start must fail (its report has been made).
bool LoadProxyLibrary(httpWindow& window);
bool LoadServiceLibrary(httpWindow& window);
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
