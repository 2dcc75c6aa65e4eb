// The forwarding proxy's answer to an http:// request: the request rewritten and sent to the
// origin server (or the parent proxy) with its body, the response relayed to the client with
// its hop-by-hop lines replaced, a chunked body re-chunked as it is decoded. Requests the
// client pipelined are answered in order; the connection ends after the last, whose answer
// says "Connection: close".
#pragma once

#include "server/request.h"

namespace proxy {

// The producer of server::ContentProducers::ProxyHttp: kProxyFetched once an answer went out
// (the origin's, or a refusal of the request), kProxyNoDnsEntry, or kProxyNoConnection when
// the origin could not be reached or took no request, with nothing sent to the client yet.
int ProxyHttp(server::Request& r);

// One request of the connection, with ProxyHttp's results; the connection's bPersistent says
// afterwards whether another may follow on it.
int ProxyRequest(server::Request& r);

}  // namespace proxy
