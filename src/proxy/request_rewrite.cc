// The proxied request's header block rewritten for the origin or the parent proxy, and the
// line edits that work on such a block.
#include "proxy/request_rewrite.h"

#include <charconv>
#include <vector>

#include "http_text/error_page.h"
#include "proxy/no_proxy_hosts.h"
#include "text/ascii.h"

namespace proxy {
namespace {

// Bounds target.urlHost and so the host and the Host line made from it. hostEnd is not bounded, so
// cutting the URL down to its path still drops the whole host: of a 300-character host, urlHost
// keeps 255.
constexpr std::size_t kTargetHostMax = 255;

// The offset of the blank line that ends the block (its CR or LF), npos when there is none.
std::size_t BlankLineAt(std::string_view block) {
  // Only the very end of the block is looked at, so a block with body bytes behind its header
  // lines has no blank line here. The returned offset is where a new header line goes in.
  if (block.size() >= 4 && block.substr(block.size() - 4) == "\r\n\r\n") return block.size() - 2;
  if (block.size() >= 2 && block.substr(block.size() - 2) == "\n\n") return block.size() - 1;
  return std::string_view::npos;
}

// Calls `visit(lineStart, lineEnd, name)` for each header line (after the request line) up to
// the blank line; lineEnd is past the LF. Stops when visit returns true and returns that start.
template <typename Visit>
std::size_t ForEachHeader(std::string_view block, Visit visit) {
  // Starts on the LF of the request line; each `++at` then steps from a line's LF to the start of
  // the next line. Without a blank line the walk runs to the last LF instead.
  std::size_t at = block.find('\n');
  const std::size_t blank = BlankLineAt(block);
  while (at != std::string_view::npos && ++at < blank) {
    const std::size_t end = block.find('\n', at);
    const std::size_t lineEnd = end == std::string_view::npos ? block.size() : end + 1;
    const std::string_view line = block.substr(at, lineEnd - at);
    const std::size_t colon = line.find(':');
    // A line without a colon is passed over, not treated as the end of the headers.
    if (colon != std::string_view::npos && visit(at, lineEnd, line.substr(0, colon))) return at;
    at = end;
  }
  return std::string_view::npos;
}

int PortOf(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be the number: "8080" gives 8080, while "80x", an empty text, "0" and
  // "70000" all give 0, which callers take as no port.
  if (error != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535)
    return 0;
  return port;
}

// "host:port" into its parts; a missing, zero or unreadable port is 80.
void SplitHostPort(std::string_view text, std::string* host, int* port) {
  const std::size_t colon = text.find(':');
  *host = std::string(text.substr(0, colon));
  *port = 80;
  if (colon != std::string_view::npos) {
    if (const int p = PortOf(text.substr(colon + 1))) *port = p;
  }
}

}  // namespace

void RemoveHeaderLines(std::string& block, std::string_view prefix, bool wholeName) {
  // Erasing shifts every offset behind the line, so the scan restarts from the top after each
  // removal. It ends when no line matches, which also takes out repeated lines. `prefix` must not
  // point into `block`, whose bytes move.
  for (;;) {
    std::size_t lineEnd = 0;
    const std::size_t at =
        ForEachHeader(block, [&](std::size_t, std::size_t end, std::string_view name) {
          const bool match = wholeName ? ascii::EqualsIgnoringCase(name, prefix)
                                       : ascii::StartsWithIgnoringCase(name, prefix);
          if (match) lineEnd = end;
          return match;
        });
    if (at == std::string::npos) return;
    block.erase(at, lineEnd - at);
  }
}

// `line` must bring its own line end, since it goes in unchanged just before the blank line. A
// block that has no blank line at its end is left as it was.
void AddHeaderLine(std::string& block, std::string_view line) {
  const std::size_t blank = BlankLineAt(block);
  if (blank == std::string::npos) return;
  block.insert(blank, line);
}

// The first line of that name wins; `*value` is left untouched when there is none.
bool FindHeaderValue(std::string_view block, std::string_view name, std::string* value) {
  std::size_t lineEnd = 0, nameSize = 0;
  const std::size_t at =
      ForEachHeader(block, [&](std::size_t, std::size_t end, std::string_view field) {
        if (!ascii::EqualsIgnoringCase(field, name)) return false;
        lineEnd = end;
        nameSize = field.size();
        return true;
      });
  if (at == std::string_view::npos) return false;
  // Skips the name and its colon and runs through the LF. For "Host: a\r\n" at 0, nameSize is 4
  // and lineEnd 9, so v is the 4 characters " a\r\n", trimmed to "a".
  std::string_view v = block.substr(at + nameSize + 1, lineEnd - at - nameSize - 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
  *value = std::string(v);
  return true;
}

void AddOrAppendHeader(std::string& block, std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  std::size_t lineEnd = 0;
  const std::size_t at =
      ForEachHeader(block, [&](std::size_t, std::size_t end, std::string_view field) {
        if (!ascii::EqualsIgnoringCase(field, name)) return false;
        lineEnd = end;
        return true;
      });
  if (at == std::string::npos) {
    AddHeaderLine(block, line);
    return;
  }
  // Steps back over the LF, and over a CR if there is one, so the addition lands inside the line
  // whichever line end it uses.
  std::size_t valueEnd = lineEnd - 1;  // the LF
  if (valueEnd > at && block[valueEnd - 1] == '\r') --valueEnd;
  // `value` still has the blank that followed its colon, so only a comma is added: "Via: 1.0 a"
  // given "Via: 1.1 b" becomes "Via: 1.0 a, 1.1 b".
  block.insert(valueEnd, "," + std::string(value));
}

std::vector<std::string> HeaderValues(std::string_view block, std::string_view name) {
  std::vector<std::string> values;
  ForEachHeader(block, [&](std::size_t at, std::size_t end, std::string_view field) {
    if (!ascii::EqualsIgnoringCase(field, name)) return false;
    std::string_view v = block.substr(at + field.size() + 1, end - at - field.size() - 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ' || v.back() == '\t'))
      v.remove_suffix(1);
    values.emplace_back(v);
    // Never stops the walk, so each line of that name gives one entry, in block order, with an
    // empty value kept as an empty string.
    return false;
  });
  return values;
}

// Flattens comma-separated values of several lines into one list: "close, X-A,,X-B" gives close,
// X-A and X-B, as empty items are dropped. The items are copies, so they outlive the values and
// any edit of the block.
std::vector<std::string> ListItems(const std::vector<std::string>& values) {
  std::vector<std::string> items;
  for (std::string_view value : values) {
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      const std::string_view item = ascii::TrimBlanks(value.substr(0, comma));
      if (!item.empty()) items.emplace_back(item);
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
  }
  return items;
}

void RemoveHopByHopLines(std::string& block) {
  // The names listed in Connection have to be collected before the loop below removes that line.
  // "Connection: close, X-Trace" takes the X-Trace line out as well.
  for (const std::string& name : ListItems(HeaderValues(block, "Connection"))) {
    // These two stay even when Connection names them: without them the next server would lose the
    // host asked for or the length of the body.
    if (!ascii::EqualsIgnoringCase(name, "Host") &&
        !ascii::EqualsIgnoringCase(name, "Content-Length")) {
      RemoveHeaderLines(block, name, true);
    }
  }
  for (const char* name : {"Connection", "Keep-Alive", "Trailers", "TE", "Transfer-Encoding", "Upgrade"})
    RemoveHeaderLines(block, name, true);
}

// A line that starts with a blank or tab continues the one before it. The edits here work on
// single lines and would leave such a rest behind, or read it as a header of its own if it has a
// colon.
bool HasFoldedLine(std::string_view block) {
  for (std::size_t at = block.find('\n'); at != std::string_view::npos && at + 1 < block.size();
       at = block.find('\n', at + 1)) {
    if (block[at + 1] == ' ' || block[at + 1] == '\t') return true;
  }
  return false;
}

namespace {

// Whether the scheme that ends at `scheme` ("://") is ftp, in any letter case.
bool IsFtpScheme(std::string_view block, std::size_t scheme) {
  const std::string_view word = block.substr(scheme - 3, 3);
  return ascii::EqualsIgnoringCase(word, "ftp") && (scheme == 3 || block[scheme - 4] == ' ');
}

}  // namespace

ProxyTarget RewriteProxyRequest(std::string& block, const shell::Settings& s) {
  ProxyTarget target;
  const std::size_t lineEnd = std::min(block.find_first_of("\r\n"), block.size());
  // An HTTP/1.0 proxy asks the origin in 1.0 too.
  if (s.HttpVersionProxy < 101) {
    for (const char* version : {"HTTP/1.1", "HTTP/1.2"}) {
      const std::size_t at = block.find(version);
      if (at != std::string::npos && at < lineEnd) {
        // Overwrites the minor version digit in place. The length stays the same, so lineEnd
        // remains valid.
        block[at + 7] = '0';
        break;
      }
    }
  }
  const std::size_t scheme = block.find("://");
  std::size_t hostStart = std::string::npos, hostEnd = std::string::npos;
  // A "://" behind the request line belongs to some header, such as a Referer, and must not be
  // taken for the target.
  if (scheme != std::string::npos && scheme < lineEnd) {
    hostStart = scheme + 3;
    hostEnd = std::min(block.find_first_of(" /\r\n", hostStart), lineEnd);
    target.urlHost = block.substr(hostStart, std::min(hostEnd - hostStart, kTargetHostMax));
  } else {
    target.urlHost = "(no host)";
  }
  // The header edits that follow only touch bytes behind the request line, so scheme, hostStart
  // and hostEnd still hold when the URL is cut at the end.
  SplitHostPort(target.urlHost, &target.host, &target.port);
  std::string hostValue;
  if (!FindHeaderValue(block, "Host", &hostValue)) {
    // The Host line names the port too when it is not the scheme's own.
    AddHeaderLine(block, "Host: " + target.urlHost + "\r\n");
  }
  // The client's Proxy-* lines (its credentials among them) are meant for this proxy alone.
  RemoveHeaderLines(block, "Proxy-", false);
  // With a parent the target becomes the parent's address, and the return comes before the URL is
  // cut, so the parent still sees the absolute URL it needs to find the origin.
  if (s.ExternalProxy && !IsNoProxyHost(s.NoProxy, target.host)) {
    target.viaParent = true;
    // An ftp:// URL goes to the FTP parent when one is named.
    const bool ftp = scheme != std::string::npos && scheme >= 3 && IsFtpScheme(block, scheme);
    if (ftp && !s.ExtFtpProxy.empty()) {
      SplitHostPort(s.ExtFtpProxy, &target.host, &target.port);
      if (const int p = s.ProxyPortFtp) target.port = p;
    } else {
      SplitHostPort(s.ExtProxy, &target.host, &target.port);
      // A port set on its own overrides the one in the proxy's name: "cache:3128" with ProxyPort
      // 8080 gives 8080, with ProxyPort 0 it gives 3128.
      if (const int p = s.ProxyPort) target.port = p;
    }
    return target;
  }
  RemoveHopByHopLines(block);
  if (hostStart != std::string::npos) {
    // The scheme starts after the blank that ends the method.
    const std::size_t urlStart = block.rfind(' ', scheme);
    if (urlStart != std::string::npos) {
      const bool hasPath = hostEnd < block.size() && block[hostEnd] == '/';
      block.replace(urlStart + 1, hostEnd - urlStart - 1, hasPath ? "" : "/");
    }
  }
  return target;
}

void AddProxyHeaders(std::string& block, const shell::Settings& s, std::string_view clientAddress,
                     std::string_view serverHostName) {
  if (s.UserAgent) {
    std::size_t lineEnd = 0;
    const std::size_t at =
        ForEachHeader(block, [&](std::size_t, std::size_t end, std::string_view field) {
          if (!ascii::EqualsIgnoringCase(field, "User-Agent")) return false;
          lineEnd = end;
          return true;
        });
    // Only a User-Agent line the client sent is extended; none is made up for a client that sent
    // none.
    if (at != std::string::npos) {
      std::size_t valueEnd = lineEnd - 1;
      if (valueEnd > at && block[valueEnd - 1] == '\r') --valueEnd;
      block.insert(valueEnd, " via proxy gateway " + std::string(http_text::kProductName));
    }
  }
  if (s.Via) {
    // A pseudonym, when set, stands in for the server's host name in the Via line.
    const std::string name = s.Pseudonym.empty() ? std::string(serverHostName) : s.Pseudonym;
    AddOrAppendHeader(block, "Via: " + s.ProxyVersionShort + " " + name + "\r\n");
  }
  if (s.XForwardedFor) {
    // An existing line gets this client's address appended, so the addresses noted by earlier
    // proxies stay in front of it.
    AddOrAppendHeader(block, "X-Forwarded-For: " + std::string(clientAddress) + "\r\n");
  }
}

}  // namespace proxy
