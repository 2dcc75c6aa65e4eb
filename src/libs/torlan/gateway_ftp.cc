// FTP: the gateway greets the client and waits for "USER name@host" (the row's delimiters); the
// name chooses the row of the port, the host part (or the row's host) the server. After the
// server's greeting the gateway logs in with "USER name" and then passes the control channel
// line by line, except for passive mode: PASV and EPSV open a data listener of the gateway on
// the address the client reached it at, the reply names that listener, and a data connection
// from the client's address is joined to the server's passive port (on the server's control
// address, whatever address its reply names, so that a server cannot send the gateway
// elsewhere). Active mode (PORT, EPRT) is refused with 502: it would make the gateway connect
// to an address the client chose.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <list>
#include <string>

#include "platform/win32/os_threads.h"

#include "libs/torlan/gateway_login.h"

namespace torlan {
namespace {

constexpr std::size_t kLineLimit = 8192;

bool IsReplyCode(const std::string& line) {
  return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) &&
         std::isdigit(static_cast<unsigned char>(line[2]));
}

// One reply, all its lines with their CR LF; false when the server closed, failed or idled.
bool ReadReply(Peer& server, std::string* reply, int* code, int timeoutMs) {
  std::string line;
  if (!server.ReadLine(&line, timeoutMs, kLineLimit) || !IsReplyCode(line)) return false;
  *code = std::stoi(line.substr(0, 3));
  *reply = line + "\r\n";
  if (line.size() > 3 && line[3] == '-') {
    const std::string end = line.substr(0, 3) + " ";
    do {
      if (!server.ReadLine(&line, timeoutMs, kLineLimit) || reply->size() > 64 * kLineLimit) return false;
      *reply += line + "\r\n";
    } while (line.rfind(end, 0) != 0);
  }
  return true;
}

// The port of a 227 reply's "h1,h2,h3,h4,p1,p2"; 0 when it has none.
int PassivePort(const std::string& reply) {
  const std::size_t open = reply.find('(');
  unsigned h[4], p[2];
  const char* at = open != std::string::npos ? reply.c_str() + open + 1 : reply.c_str() + 4;
  if (std::sscanf(at, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6) return 0;
  if (p[0] > 255 || p[1] > 255) return 0;
  return static_cast<int>(p[0] * 256 + p[1]);
}

class FtpSession {
 public:
  FtpSession(Connection& c, Peer& server, std::uint32_t serverAddress, std::string who)
      : c_(c), server_(server), serverAddress_(serverAddress), who_(std::move(who)) {}
  ~FtpSession() { Finish(); }

  // Closes the data connections and waits for their threads.
  void Finish() {
    for (SOCKET s : dataSockets_) c_.Close(s);
    dataSockets_.clear();
    for (win32::os::Thread t : data_) win32::os::JoinThread(t);
    data_.clear();
  }

  // Passes the control channel until either side closes or it idles.
  void Run();
  long long dataBytes() const { return dataBytes_; }

 private:
  bool FromClient(const std::string& line);
  bool Passive(bool extended);
  void JoinData(SOCKET listener, int serverPort);

  Connection& c_;
  Peer& server_;
  const std::uint32_t serverAddress_;
  const std::string who_;
  std::list<win32::os::Thread> data_;
  std::list<SOCKET> dataSockets_;
  std::atomic<long long> dataBytes_{0};
};

void FtpSession::Run() {
  const SocketCalls& sockets = Calls()->sockets;
  const int idle = c_.IdleMs();
  std::string line;
  while (true) {
    const int ready = sockets.waitEither(c_.client.socket(), server_.socket(), idle);
    if (ready <= 0) return;
    if ((ready & 2) != 0) {
      if (!server_.ReadSome()) return;
      // Whole lines only, as they came.
      const std::size_t end = server_.pending().rfind('\n');
      if (end != std::string::npos) {
        if (!c_.client.Send(std::string_view(server_.pending()).substr(0, end + 1))) return;
        server_.pending().erase(0, end + 1);
      }
      if (server_.pending().size() > kLineLimit) return;
    }
    if ((ready & 1) != 0) {
      if (!c_.client.ReadSome()) return;
      while (c_.client.ReadLine(&line, 0, kLineLimit)) {
        if (!FromClient(line)) return;
      }
      if (c_.client.pending().size() > kLineLimit) return;
    }
  }
}

bool FtpSession::FromClient(const std::string& line) {
  if (IsCommand(line, "PASV")) return Passive(false);
  if (IsCommand(line, "EPSV")) return Passive(true);
  if (IsCommand(line, "PORT") || IsCommand(line, "EPRT")) {
    return c_.client.Send("502 Active mode is not available through this gateway; use passive mode\r\n");
  }
  return server_.Send(line + "\r\n");
}

bool FtpSession::Passive(bool extended) {
  std::string reply;
  int code = 0;
  if (!server_.Send("PASV\r\n") || !ReadReply(server_, &reply, &code, Timing().handshakeMs)) return false;
  const int serverPort = code == 227 ? PassivePort(reply) : 0;
  if (serverPort == 0) return c_.client.Send(code == 227 ? "425 Can't open data connection\r\n" : reply);
  const SOCKET listener = Calls()->listenOn(c_.local.sin_addr.s_addr, 0);
  wsa::sockaddr_in own{};
  if (listener == INVALID_SOCKET || !c_.Adopt(listener) || Calls()->localAddress(listener, &own) != 0) {
    return c_.client.Send("425 Can't open data connection\r\n");
  }
  dataSockets_.push_back(listener);
  const int port = PortOf(own);
  char text[128];
  if (extended) {
    std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%d|)\r\n", port);
  } else {
    const auto* a = reinterpret_cast<const unsigned char*>(&c_.local.sin_addr.s_addr);
    std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%d,%d).\r\n", a[0], a[1],
                  a[2], a[3], port >> 8, port & 0xff);
  }
  const win32::os::Thread data =
      win32::os::StartThread([this, listener, serverPort] { JoinData(listener, serverPort); });
  if (data == nullptr) return c_.client.Send("425 Can't open data connection\r\n");
  data_.push_back(data);
  return c_.client.Send(text);
}

void FtpSession::JoinData(SOCKET listener, int serverPort) {
  const SocketCalls& sockets = Calls()->sockets;
  SOCKET client = INVALID_SOCKET;
  // Only the client's own address may take the data connection; others are closed.
  while (sockets.waitEither(listener, listener, Timing().handshakeMs) > 0) {
    wsa::sockaddr_in peer{};
    const SOCKET s = Calls()->acceptOn(listener, &peer);
    if (s == INVALID_SOCKET) break;
    if (DottedAddress(peer.sin_addr.s_addr) == c_.address) {
      BoundSends(s);
      client = c_.Adopt(s) ? s : INVALID_SOCKET;
      break;
    }
    CloseSocket(s);
  }
  c_.Close(listener);
  if (client == INVALID_SOCKET) return;
  const SOCKET server = c_.Open(serverAddress_, serverPort);
  if (server != INVALID_SOCKET) {
    Peer from(client), to(server);
    const RelayCounts counts = Relay(from, to, c_.IdleMs(), c_.Trace(who_ + " data"));
    dataBytes_ += counts.toClient + counts.toServer;
  }
  c_.Close(server);
  c_.Close(client);
}

}  // namespace

void ServeFtp(Connection& c) {
  const std::string who = "FTP " + c.address;
  const int wait = Timing().handshakeMs;
  if (!c.client.Send("220 FTP gateway ready, USER name@host please\r\n")) return;
  std::string line;
  while (true) {
    if (!c.client.ReadLine(&line, wait, 1024)) return;
    if (IsCommand(line, "USER")) break;
    if (IsCommand(line, "QUIT")) {
      c.client.Send("221 Goodbye\r\n");
      return;
    }
    // TLS and the feature list would be the server's to give: a client asking first goes on
    // without them.
    if (IsCommand(line, "AUTH") || IsCommand(line, "FEAT")) {
      if (!c.client.Send("502 Not available through this gateway\r\n")) return;
      continue;
    }
    if (!c.client.Send("530 Please login with USER first\r\n")) return;
  }
  LoginTarget login;
  if (!ChooseLogin(c, who, line.size() > 5 ? line.substr(5) : "", "530", &login)) return;
  const std::string& user = login.user;
  const std::string& host = login.host;
  const std::string server = host + ":" + std::to_string(login.port);
  std::uint32_t address = 0;
  const bool resolved = !host.empty() && Calls()->sockets.lookup(host.c_str(), &address);
  const SOCKET s = resolved ? c.Open(address, login.port) : INVALID_SOCKET;
  if (s == INVALID_SOCKET) {
    c.Log(who + " user " + user + " can't " + (resolved ? "connect to " : "find ") + server);
    c.client.Send("421 Gateway can't reach the server\r\n");
    return;
  }
  Peer peer(s);
  std::string reply;
  int code = 0;
  if (!ReadReply(peer, &reply, &code, wait) || code / 100 != 2) {
    c.Log(who + " user " + user + ": " + server + " sent no greeting");
    c.client.Send("421 The server did not greet\r\n");
    c.Close(s);
    return;
  }
  c.Log(who + " user " + user + " connected to " + server);
  long long dataBytes = 0;
  if (peer.Send("USER " + user + "\r\n")) {
    FtpSession session(c, peer, address, who);
    session.Run();
    session.Finish();
    dataBytes = session.dataBytes();
  }
  c.Close(s);
  c.Log(who + " user " + user + " closed, " + std::to_string(dataBytes) + " data bytes");
}

}  // namespace torlan
