// Steps that the stop and a failed start share: ending the accept threads, closing the gateways,
// and the host-name thread that the first start of a window begins.
#pragma once

namespace server {

class httpWindow;

// Waits for every accept thread (each up to the stop's wait) and closes its handle; with
// `withStatus` each wait is announced by its status text.
void WaitForAcceptThreads(httpWindow& window, bool withStatus);
// Closes every gateway's and the SOCKS server's socket and waits for their threads.
void StopGateways(httpWindow& window);
// Starts the host-name thread; false when it cannot be started.
bool StartHostNameThread(httpWindow& window);

}  // namespace server
