// A libFuzzer target over the forwarding proxy, with both of its peers hostile: the client that
// asks and the origin that answers. The real program runs once in this process with the proxy
// and its cache on (fuzz_program.h), beside an origin that listens anew for each input
// (fuzz_origin.h), so that what one input leaves in the cache is found only by its own
// later requests. An input is the client's bytes, then "~~origin~~" and what the origin sends on
// every connection the proxy makes (a plain answer when the input has no origin part). In the
// client's bytes "~o~" stands for the origin's address, and "~~next~~" ends a connection and
// starts the next one, so that a later client finds what an earlier one left in the cache;
// "~~pause~~" on either side stands for a moment of silence. What it checks: no crash, no hang,
// no sanitizer report, and that the proxy and the server still answer plain requests
// afterwards. Fuzz it without a network (scripts/fuzz.sh runs it in a namespace of its own): a
// URL of another host would be fetched.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_origin.h"
#include "fuzz_program.h"
#include "raw_peer.h"

namespace {

using fuzztest::Fail;
using fuzztest::ServerIdle;
using fuzztest::StoreNumber;
using fuzztest::StoreText;

constexpr std::size_t kMaxInput = 16 * 1024;
// The proxy closes a client's connection once the client has ended its side and the answers are
// out; the origin here is never silent for longer than a second, far below the proxy's own
// waits for an origin.
constexpr int kCloseWaitMs = 8000;
constexpr std::string_view kOriginPart = "~~origin~~";
constexpr std::string_view kOriginAddress = "~o~";
constexpr std::string_view kNextClient = "~~next~~";
constexpr std::string_view kPlainAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

std::uint16_t port = 0;
std::uint16_t proxyPort = 0;

std::string Replaced(std::string_view text, std::string_view what, const std::string& with) {
  std::string out;
  for (std::size_t at; (at = text.find(what)) != std::string_view::npos;) {
    out.append(text.substr(0, at));
    out += with;
    text.remove_prefix(at + what.size());
  }
  out.append(text);
  return out;
}

// What is wrong with a plain request through the proxy, to an origin of its own (so never one
// from the cache).
std::string PlainProxyFault() {
  fuzztest::FuzzOrigin origin{std::string(kPlainAnswer)};
  if (!origin.Listening()) Fail("the origin cannot listen");
  const std::string fault = fuzztest::PlainRequestFault(
      proxyPort, "GET http://" + origin.Address() + "/plain HTTP/1.0\r\n\r\n", kCloseWaitMs);
  if (fault.empty() && !origin.Settle(kCloseWaitMs)) return "the origin still plays after the answer";
  return fault;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzztest::PrepareProcess("proxy_fuzz");
  fuzztest::SetFaultLogs({"errors.log", "proxy.log"});
  fuzztest::Write(folder + "/www/index.html", "<html><body>index</body></html>\n");
  fuzztest::Write(folder + "/cache/.keep", "");

  port = servertest::FreePort();
  do proxyPort = servertest::FreePort(); while (proxyPort == port);
  StoreText("ServerPort", nullptr, std::to_string(port));
  StoreText("ServerPort", "Proxy", std::to_string(proxyPort));
  StoreText("ServerPort", "ProxyServer", "On");
  StoreText("DocumentRoot", nullptr, folder + "/www");
  // No parent proxy: every URL of the origin goes straight there.
  StoreText("Proxy\\PassHttp", nullptr, "On");
  StoreText("Proxy\\PassSecurity", nullptr, "On");
  StoreText("Cache", "Cache", "On");
  StoreText("Cache", "CacheRoot", folder + "/cache");
  StoreText("Cache", "CacheLogFile", folder + "/cache.log");
  StoreNumber("Cache", "CacheMinSize", 0);
  StoreText("CGI", "CgiOn", "Off");
  StoreText("LogPath", "Common", folder + "/access.log");
  StoreText("LogPath", "Errors", folder + "/errors.log");
  StoreText("LogPath", "Proxy", folder + "/proxy.log");

  fuzztest::StartProgram(true, PlainProxyFault);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), std::min(size, kMaxInput));
  std::string_view originPart = kPlainAnswer;
  if (const std::size_t at = input.find(kOriginPart); at != std::string_view::npos) {
    originPart = input.substr(at + kOriginPart.size());
    input = input.substr(0, at);
  }
  fuzztest::FuzzOrigin origin{std::string(originPart)};
  if (!origin.Listening()) Fail("the origin cannot listen");
  const std::string requests = Replaced(input, kOriginAddress, origin.Address());
  for (std::string_view rest = requests;;) {
    const std::size_t at = rest.find(kNextClient);
    servertest::RawClient client(proxyPort);
    if (!client.Connected()) Fail("the proxy no longer accepts connections");
    fuzztest::SendPieces(client, rest.substr(0, at));
    client.ShutdownWrite();
    if (!client.ReadUntilClosed(nullptr, kCloseWaitMs)) {
      Fail("the proxy kept the connection open " + std::to_string(kCloseWaitMs) +
           " ms after the request's end without sending");
    }
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kNextClient.size());
  }
  if (!ServerIdle(kCloseWaitMs)) Fail("the server is not idle in time after the connection closed");
  if (!origin.Settle(kCloseWaitMs)) Fail("the origin still plays after the connection closed");
  std::string fault = PlainProxyFault();
  if (!fault.empty()) Fail("a plain request through the proxy after this input fails: " + fault);
  fault = fuzztest::PlainRequestFault(port, "GET /index.html HTTP/1.0\r\n\r\n", kCloseWaitMs);
  if (!fault.empty()) Fail("a plain request to the server after this input fails: " + fault);
  if (!ServerIdle(kCloseWaitMs)) Fail("the server is not idle in time after the plain requests");
  return 0;
}
