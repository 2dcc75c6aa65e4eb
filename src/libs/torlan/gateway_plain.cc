// SMTP and TELNET: the client is connected to the row's server at once and the bytes pass both
// ways unchanged, the server's greeting first.
#include <string>

#include "libs/torlan/gateway_listener.h"

namespace torlan {

void ServePlain(Connection& c) {
  const std::vector<GatewayRow> rows = c.listener->Rows();
  const int type = c.listener->rule().type;
  const std::string who = std::string(ProtocolName(type)) + " " + c.address;
  if (rows.empty()) return;
  // The protocols carry no user before the server's greeting: the port's first row serves.
  const GatewayRow& row = rows.front();
  const std::string server = row.host + ":" + std::to_string(row.serverPort);
  bool resolved = false;
  const SOCKET s = row.host.empty() ? INVALID_SOCKET : c.Open(row.host, row.serverPort, &resolved);
  if (s == INVALID_SOCKET) {
    c.Log(who + " can't " + (resolved ? "connect to " : "find ") + server);
    if (type == kGatewaySmtp) c.client.Send("421 Gateway can't reach the mail server\r\n");
    return;
  }
  c.Log(who + " connected to " + server);
  Peer peer(s);
  const RelayCounts counts = Relay(c.client, peer, c.IdleMs(), c.Trace(who));
  c.Close(s);
  c.Log(who + " closed, " + std::to_string(counts.toServer) + " bytes to " + server + ", " +
        std::to_string(counts.toClient) + " bytes back");
}

}  // namespace torlan
