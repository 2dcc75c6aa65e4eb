// The CONNECT tunnel: the target's port checked against the allowed ones, the target (or the
// parent proxy, which gets the request as it came) connected, the client told, and the bytes
// relayed both ways until one side closes. The sockets are the program's, used through the
// socket calls it handed over.
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "libs/torlan/program_sockets.h"
#include "libs/torlan/torlan_exports.h"

static_assert(std::is_same_v<decltype(&setSocketCalls), torlan::SetSocketCallsFn>);
static_assert(std::is_same_v<decltype(&Connect), torlan::ConnectFn>);

namespace {

// Copied at the hand-over; the program hands it over before any connection thread runs.
torlan::SocketCalls socketCalls;
std::atomic<bool> haveSocketCalls{false};

constexpr char kEstablished[] = "HTTP/1.0 200 Connection established\r\n\r\n";
constexpr int kRelayBlock = 16384;
// A tunnel with no byte either way for this long ends.
constexpr int kIdleMs = 300 * 1000;

int PortOf(std::string_view text) {
  int port = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    port = port * 10 + (c - '0');
    if (port > 65535) return 0;
    ++digits;
  }
  return digits == 0 ? 0 : port;
}

bool PortAllowed(std::string_view list, int port) {
  while (!list.empty()) {
    while (!list.empty() && (list.front() == ' ' || list.front() == ',')) list.remove_prefix(1);
    const std::size_t end = std::min(list.find_first_of(", "), list.size());
    if (end > 0 && PortOf(list.substr(0, end)) == port) return true;
    list.remove_prefix(end);
  }
  return false;
}

bool SendAll(SOCKET s, const char* data, int length) {
  while (length > 0) {
    const int n = socketCalls.send(s, data, length);
    if (n <= 0) return false;
    data += n;
    length -= n;
  }
  return true;
}

// One read from `from` passed to `to`: false when the tunnel must end; a close of `from` is
// passed on as the end of what `to` receives.
bool Pass(SOCKET from, SOCKET to, bool* open, char* block) {
  const int n = socketCalls.recv(from, block, kRelayBlock);
  if (n < 0) return false;
  if (n == 0) {
    *open = false;
    socketCalls.shutdownSend(to);
    return true;
  }
  return SendAll(to, block, n);
}

// Relays until both sides closed, one fails, or the tunnel idles too long.
void Relay(SOCKET client, SOCKET target) {
  static thread_local char block[kRelayBlock];
  bool clientOpen = true, targetOpen = true;
  while (clientOpen || targetOpen) {
    // A side that closed is readable for ever: only the open ones are waited for.
    const SOCKET first = clientOpen ? client : target;
    const SOCKET second = targetOpen ? target : client;
    const int ready = socketCalls.waitEither(first, second, kIdleMs);
    if (ready <= 0) return;
    const bool clientReady = clientOpen && (ready & 1) != 0;
    const bool targetReady = targetOpen && (clientOpen ? (ready & 2) != 0 : ready != 0);
    if (clientReady && !Pass(client, target, &clientOpen, block)) return;
    if (targetReady && !Pass(target, client, &targetOpen, block)) return;
  }
}

}  // namespace

const torlan::SocketCalls* torlan::ProgramSockets() {
  return haveSocketCalls ? &socketCalls : nullptr;
}

void setSocketCalls(const torlan::SocketCalls* calls) {
  haveSocketCalls = false;
  if (calls == nullptr) return;
  socketCalls = *calls;
  haveSocketCalls = true;
}

int Connect(SOCKET client, const char* request, BYTE useParent, const char* extSslProxy,
            WORD sslProxyPort, const char* connectPorts) {
  if (!haveSocketCalls || request == nullptr) return torlan::kConnectFailed;
  const std::string_view text(request);
  // "CONNECT host:port HTTP/1.x"
  std::size_t at = text.find(' ');
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size()) return torlan::kConnectFailed;
  const std::size_t end = std::min(text.find_first_of(" \r\n", at), text.size());
  const std::string_view authority = text.substr(at, end - at);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return torlan::kConnectForbidden;
  const int port = PortOf(authority.substr(colon + 1));
  // Only the allowed ports, through the parent too: never a relay to any service.
  if (port == 0 || !PortAllowed(connectPorts != nullptr ? connectPorts : "", port))
    return torlan::kConnectForbidden;
  std::string host(authority.substr(0, colon));
  if (host.size() > 2 && host.front() == '[') return torlan::kConnectFailed;  // no IPv6
  int targetPort = port;
  if (useParent) {
    host = extSslProxy != nullptr ? extSslProxy : "";
    const std::size_t c = host.find(':');
    if (c != std::string::npos) host.erase(c);
    targetPort = sslProxyPort;
  }
  std::uint32_t address = 0;
  if (host.empty() || targetPort == 0 || !socketCalls.lookup(host.c_str(), &address))
    return torlan::kConnectFailed;
  wsa::sockaddr_in to{};
  to.sin_family = 2;  // AF_INET
  to.sin_port = static_cast<std::uint16_t>((targetPort >> 8) | ((targetPort & 0xff) << 8));
  to.sin_addr.s_addr = address;
  const SOCKET target = socketCalls.openStream();
  if (target == static_cast<SOCKET>(~0u)) return torlan::kConnectFailed;
  if (socketCalls.connectTo(target, &to) != 0) {
    socketCalls.close(target);
    return torlan::kConnectFailed;
  }
  // The header block's end: what follows it already belongs to the tunnel.
  std::size_t blockEnd = text.find("\r\n\r\n");
  blockEnd = blockEnd == std::string_view::npos ? text.size() : blockEnd + 4;
  bool sent;
  if (useParent) {
    // The parent answers the client itself.
    sent = SendAll(target, text.data(), static_cast<int>(text.size()));
  } else {
    sent = SendAll(client, kEstablished, static_cast<int>(sizeof kEstablished - 1)) &&
           SendAll(target, text.data() + blockEnd, static_cast<int>(text.size() - blockEnd));
  }
  // Once the client heard the 200, whatever happens is the tunnel's end, never an error page.
  if (sent) Relay(client, target);
  socketCalls.close(target);
  return 0;
}
