// What every program run takes from the request alone, for a CGI request and for an #exec of a
// page with includes: the client's host name as REMOTE_HOST gives it, and the request's part of
// the run's variables.
#pragma once

#include "dynamic/cgi_environment.h"

namespace server {
struct Request;
}

namespace dynamic {

// REMOTE_HOST: the client's address (NoRemoteHost), the name the connection found (RemoteHost),
// or a name of its own: another slot's for the same address, else a reverse lookup. With
// `keepSlotEntry` false the slot's name entry gets the result, replaced as a whole (never
// changed while another slot may read it); a page with includes leaves the entry as it is.
void SettleRemoteHost(server::Request& r, bool keepSlotEntry);

// The variables that come from the request and the server: the names, the port and version,
// the document root of the request's host, the headers, the Content-Type, the client, the log
// prefix (the user) and the Authorization value.
CgiVariables RequestVariables(const server::Request& r);

}  // namespace dynamic
