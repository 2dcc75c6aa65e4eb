// POP3: the gateway greets the client itself and waits for "USER name<delimiter>host". The name
// chooses the row of the port, the host part (or, without one, the row's host) the server; the
// gateway takes that server's greeting, logs in with "USER name" and from then on passes the
// bytes both ways, the server's answer to USER first. Before USER it answers CAPA (clear-text
// login only), QUIT and nothing else.
#include <string>

#include "libs/torlan/gateway_login.h"

namespace torlan {

void ServePop3(Connection& c) {
  const std::string who = "POP3 " + c.address;
  const int wait = Timing().handshakeMs;
  if (!c.client.Send("+OK POP3 gateway ready\r\n")) return;
  std::string line;
  while (true) {
    if (!c.client.ReadLine(&line, wait, 512)) return;
    if (IsCommand(line, "USER")) break;
    if (IsCommand(line, "QUIT")) {
      c.client.Send("+OK Bye\r\n");
      return;
    }
    if (IsCommand(line, "CAPA")) {
      if (!c.client.Send("+OK Capability list follows\r\nUSER\r\n.\r\n")) return;
      continue;
    }
    if (!c.client.Send("-ERR Send USER first\r\n")) return;
  }
  LoginTarget login;
  if (!ChooseLogin(c, who, line.size() > 5 ? line.substr(5) : "", "-ERR", &login)) return;
  const std::string& user = login.user;
  const std::string& host = login.host;
  const std::string server = host + ":" + std::to_string(login.port);
  bool resolved = false;
  const SOCKET s = host.empty() ? INVALID_SOCKET : c.Open(host, login.port, &resolved);
  if (s == INVALID_SOCKET) {
    c.Log(who + " user " + user + " can't " + (resolved ? "connect to " : "find ") + server);
    c.client.Send("-ERR Gateway can't reach the server\r\n");
    return;
  }
  Peer peer(s);
  std::string greeting;
  if (!peer.ReadLine(&greeting, wait, 4096) || greeting.rfind("+OK", 0) != 0) {
    c.Log(who + " user " + user + ": " + server + " sent no greeting");
    c.client.Send("-ERR The server did not greet\r\n");
    c.Close(s);
    return;
  }
  c.Log(who + " user " + user + " connected to " + server);
  RelayCounts counts;
  if (peer.Send("USER " + user + "\r\n")) {
    counts = Relay(c.client, peer, c.IdleMs(), c.Trace(who));
  }
  c.Close(s);
  c.Log(who + " user " + user + " closed, " + std::to_string(counts.toServer) + " bytes to " +
        server + ", " + std::to_string(counts.toClient) + " bytes back");
}

}  // namespace torlan
