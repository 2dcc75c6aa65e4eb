// The SOCKS server: versions 4 and 4a (CONNECT with a user id) and 5 (no authentication or
// user/password, CONNECT to an IPv4 address or a domain name), each while its flag is set. BIND
// and UDP ASSOCIATE are refused (SOCKS 4: 91; SOCKS 5: 07), as is an IPv6 address (08). The
// client must pass the access rule (the listener checked it) and the user table (socks_auth.h);
// then the target is connected and the bytes relayed until the idle limit.
#include <string>

#include "libs/torlan/gateway_listener.h"
#include "libs/torlan/gateway_log.h"
#include "libs/torlan/library_state.h"
#include "libs/torlan/socks_auth.h"

namespace torlan {
namespace {

// The second byte of the eight-byte SOCKS 4 reply.
constexpr unsigned char kSocks4Granted = 90;
constexpr unsigned char kSocks4Refused = 91;

// The second byte of a SOCKS 5 reply to a request; the login answers in Login5 use codes of their
// own.
enum Socks5Reply : unsigned char {
  kSucceeded = 0,
  kGeneralFailure = 1,
  kNotAllowed = 2,
  kHostUnreachable = 4,
  kConnectionRefused = 5,
  kCommandNotSupported = 7,
  kAddressTypeNotSupported = 8,
};

// WinSock's WSAECONNREFUSED, as the program's lastError reports it.
constexpr int kConnectionRefusedError = 10061;

// A text ended by a zero byte (at most 255 bytes before it).
bool ReadZeroEnded(Peer& client, std::string* text, int wait) {
  text->clear();
  char c;
  while (client.ReadExact(&c, 1, wait)) {
    if (c == '\0') return true;
    // A 256th byte that is not zero ends the read with false, and Version4 then drops the client
    // without a reply.
    if (text->size() == 255) return false;
    text->push_back(c);
  }
  return false;
}

// Built from a range and not from a C string, so the zero bytes that fill the replies are kept.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// One client's dialogue: Run reads the version byte and picks Version4 or Version5, which read and
// check the request and hand it to Relay. A refusal at any step simply returns.
class SocksClient {
 public:
  SocksClient(Connection& c, SocksAuth auth) : c_(c), auth_(std::move(auth)) {}
  void Run();

 private:
  void Version4();
  void Version5();
  // True once the client is admitted and has been told so; `user` stays empty when it came in
  // without authentication.
  bool Login5(std::string* user);
  // Connects and relays; the reply to send on success is made from the outgoing socket.
  void Relay(const std::string& host, int port, const std::string& user, bool version5);
  void Log(const std::string& text) { c_.Log(who_ + " " + text); }
  std::string Target(const std::string& host, int port) { return host + ":" + std::to_string(port); }

  Connection& c_;
  // A copy taken when the client is first served, so a later change of the users affects only
  // clients served after it.
  const SocksAuth auth_;
  // Starts the log lines and names the connection in the trace; Run sets it before anything is
  // logged.
  std::string who_;
  // The limit is passed to each read separately, so it does not bound the handshake as a whole.
  const int wait_ = Timing().handshakeMs;
};

void SocksClient::Run() {
  unsigned char version = 0;
  who_ = "SOCKS " + c_.address;
  if (!c_.client.ReadExact(reinterpret_cast<char*>(&version), 1, wait_)) return;
  // A version whose flag is off takes the same path as an unknown one.
  if (version == 4 && (auth_.flags & kSocksV4) != 0) {
    who_ = "SOCKS4 " + c_.address;
    Version4();
  } else if (version == 5 && (auth_.flags & kSocksV5) != 0) {
    who_ = "SOCKS5 " + c_.address;
    Version5();
  } else {
    Log("refused: version " + std::to_string(version) + " is not served");
    // A refusal is sent only in the two formats known here; a client of another version gets no
    // bytes back.
    if (version == 5) c_.client.Send(Bytes({5, 0xFF}));
    if (version == 4) c_.client.Send(Bytes({0, kSocks4Refused, 0, 0, 0, 0, 0, 0}));
  }
}

void SocksClient::Version4() {
  // Run has already taken the version byte; what is left is the command, two bytes of port and
  // four of address.
  unsigned char head[7];
  if (!c_.client.ReadExact(reinterpret_cast<char*>(head), sizeof head, wait_)) return;
  // The high byte comes first: 0x01 0xBB gives 1 * 256 + 187 = 443.
  const int port = head[1] << 8 | head[2];
  std::string user, host;
  if (!ReadZeroEnded(c_.client, &user, wait_)) return;
  // 0.0.0.x (x not 0): SOCKS 4a, the name follows.
  if (head[3] == 0 && head[4] == 0 && head[5] == 0 && head[6] != 0) {
    if (!ReadZeroEnded(c_.client, &host, wait_)) return;
  } else {
    host = std::to_string(head[3]) + "." + std::to_string(head[4]) + "." + std::to_string(head[5]) +
           "." + std::to_string(head[6]);
  }
  const std::string refused = Bytes({0, kSocks4Refused, 0, 0, 0, 0, 0, 0});
  // An empty user id is allowed here and is judged by the "*" rows. Any other has to be clean
  // before it goes into `named` and so into the log.
  if (!user.empty() && !IsCleanName(user)) {
    Log("refused: a user id with blanks or control characters");
    c_.client.Send(refused);
    return;
  }
  const std::string named = user.empty() ? "" : " user " + user;
  if (!IsCleanName(host)) {
    Log("refused:" + named + " a host name with blanks or control characters");
    c_.client.Send(refused);
    return;
  }
  if (head[0] != 1) {
    Log("refused:" + named + " command " + std::to_string(head[0]) + " is not served");
    c_.client.Send(refused);
    return;
  }
  // SOCKS 4 carries no password, so only rows with the password entry "*" can admit this client.
  if (!SocksUserAdmitted(auth_, user, nullptr, c_.address)) {
    Log("refused:" + named + " not admitted");
    c_.client.Send(refused);
    return;
  }
  Relay(host, port, user, false);
}

bool SocksClient::Login5(std::string* user) {
  unsigned char count = 0;
  unsigned char methods[255];
  if (!c_.client.ReadExact(reinterpret_cast<char*>(&count), 1, wait_) ||
      !c_.client.ReadExact(reinterpret_cast<char*>(methods), count, wait_)) {
    return false;
  }
  bool none = false, password = false;
  for (int i = 0; i < count; ++i) {
    none = none || methods[i] == 0;
    password = password || methods[i] == 2;
  }
  // The password method wins whenever it is offered: a client offering both 0 and 2 has to log in,
  // even if the "*" rows would admit it without a name.
  if (password) {
    if (!c_.client.Send(Bytes({5, 2}))) return false;
    unsigned char version = 0, length = 0;
    char text[256];
    // This version byte belongs to the user/password exchange and is 1, not 5. Each length is one
    // byte, so a text of at most 255 bytes fits the buffer.
    if (!c_.client.ReadExact(reinterpret_cast<char*>(&version), 1, wait_) || version != 1 ||
        !c_.client.ReadExact(reinterpret_cast<char*>(&length), 1, wait_) ||
        !c_.client.ReadExact(text, length, wait_)) {
      return false;
    }
    user->assign(text, length);
    // `length` and `text` are used again for the password, so the user name must have been copied
    // out first.
    if (!c_.client.ReadExact(reinterpret_cast<char*>(&length), 1, wait_) ||
        !c_.client.ReadExact(text, length, wait_)) {
      return false;
    }
    const std::string secret(text, length);
    if (!IsCleanName(*user)) {
      Log("refused: a user name with blanks or control characters");
      // In this exchange any status but 0 means failure.
      c_.client.Send(Bytes({1, 1}));
      return false;
    }
    if (!SocksUserAdmitted(auth_, *user, &secret, c_.address)) {
      Log("refused: user " + *user + " not admitted with that password");
      c_.client.Send(Bytes({1, 1}));
      return false;
    }
    return c_.client.Send(Bytes({1, 0}));
  }
  // Without a name or password only a "*" row with the password entry "*" can admit the client. If
  // none does, the answer is the same as for a client that offers neither method.
  if (none && SocksUserAdmitted(auth_, "", nullptr, c_.address)) return c_.client.Send(Bytes({5, 0}));
  Log("refused: no method of the client admits it");
  c_.client.Send(Bytes({5, 0xFF}));
  return false;
}

void SocksClient::Version5() {
  std::string user;
  if (!Login5(&user)) return;
  // Version, command, a reserved byte that is not checked, and the address type.
  unsigned char head[4];
  if (!c_.client.ReadExact(reinterpret_cast<char*>(head), sizeof head, wait_) || head[0] != 5) return;
  auto reply = [this](unsigned char code) {
    c_.client.Send(Bytes({5, code, 0, 1, 0, 0, 0, 0, 0, 0}));
  };
  std::string host;
  if (head[3] == 1) {
    unsigned char a[4];
    if (!c_.client.ReadExact(reinterpret_cast<char*>(a), 4, wait_)) return;
    host = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
  } else if (head[3] == 3) {
    unsigned char length = 0;
    char name[256];
    if (!c_.client.ReadExact(reinterpret_cast<char*>(&length), 1, wait_) ||
        !c_.client.ReadExact(name, length, wait_)) {
      return;
    }
    // The name arrives with a length and no closing zero, so the length must be passed along.
    host.assign(name, length);
  } else {
    Log("refused: address type " + std::to_string(head[3]) + " is not served");
    reply(kAddressTypeNotSupported);
    return;
  }
  unsigned char p[2];
  if (!c_.client.ReadExact(reinterpret_cast<char*>(p), 2, wait_)) return;
  const int port = p[0] << 8 | p[1];
  const std::string named = user.empty() ? "" : " user " + user;
  if (!IsCleanName(host)) {
    Log("refused:" + named + " a host name with blanks or control characters");
    reply(kGeneralFailure);
    return;
  }
  // Checked only after the address and port are read, so the whole request has been taken before
  // the refusal goes out.
  if (head[1] != 1) {
    Log("refused:" + named + " command " + std::to_string(head[1]) + " is not served");
    reply(kCommandNotSupported);
    return;
  }
  // The user table is not asked again: Login5 returned true only for an admitted user.
  Relay(host, port, user, true);
}

void SocksClient::Relay(const std::string& host, int port, const std::string& user, bool version5) {
  const std::string named = user.empty() ? "" : "user " + user + " ";
  const std::string target = Target(host, port);
  bool resolved = false;
  // Port 0 is never opened. `resolved` stays false, so it is logged as "no address" and a SOCKS 5
  // client gets kHostUnreachable.
  const SOCKET s = port == 0 ? INVALID_SOCKET : c_.Open(host, port, &resolved);
  if (s == INVALID_SOCKET) {
    Log(named + "CONNECT " + target + " failed: " + (resolved ? "no connection" : "no address"));
    if (version5) {
      const bool refused = resolved && Calls()->sockets.lastError() == kConnectionRefusedError;
      c_.client.Send(Bytes({5, static_cast<unsigned char>(refused ? kConnectionRefused : kHostUnreachable),
                            0, 1, 0, 0, 0, 0, 0, 0}));
    } else {
      c_.client.Send(Bytes({0, kSocks4Refused, 0, 0, 0, 0, 0, 0}));
    }
    c_.Close(s);
    return;
  }
  wsa::sockaddr_in bound{};
  Calls()->localAddress(s, &bound);
  // Address and port already lie in memory in network byte order, so their bytes are copied as
  // they stand, without conversion.
  const auto* a = reinterpret_cast<const unsigned char*>(&bound.sin_addr.s_addr);
  const auto* b = reinterpret_cast<const unsigned char*>(&bound.sin_port);
  // Version 5 reports the outgoing socket's own address and port; version 4 returns the requested
  // port with a zero address.
  const std::string granted =
      version5 ? Bytes({5, kSucceeded, 0, 1, a[0], a[1], a[2], a[3], b[0], b[1]})
               : Bytes({0, kSocks4Granted, static_cast<unsigned char>(port >> 8),
                        static_cast<unsigned char>(port & 0xff), 0, 0, 0, 0});
  Log(named + "CONNECT " + target);
  Peer peer(s);
  RelayCounts counts;
  // The client must have the grant before any byte of the target. If it can't be sent, the relay
  // is skipped, but the socket is still closed and the end logged.
  if (c_.client.Send(granted)) {
    // The qualifier is needed: inside the class, plain Relay names the member function.
    counts = torlan::Relay(c_.client, peer, c_.IdleMs(), c_.Trace(who_));
  }
  c_.Close(s);
  Log(named + "closed " + target + ", " + std::to_string(counts.toServer) + " bytes sent, " +
      std::to_string(counts.toClient) + " bytes received");
}

}  // namespace

void ServeSocks(Connection& c) { SocksClient(c, CurrentSocksAuth()).Run(); }

}  // namespace torlan
