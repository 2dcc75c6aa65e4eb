// The rewriting of a proxied request's header block (request line, header lines and the blank
// line that ends them) before it goes to the origin server or the parent proxy, and the helpers
// that edit such a block: they work on lines ended by CR LF or LF alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/settings.h"

namespace proxy {

// Where the request goes.
struct ProxyTarget {
  std::string host;        // the origin's host (or the parent proxy's), without its port
  int port = 80;
  bool viaParent = false;  // sent to the parent proxy with its absolute URL
  std::string urlHost;     // the host the URL names, with its port
};

// Removes every line whose field name starts with `prefix` (letter case ignored); with
// `wholeName` only those named exactly `prefix`.
void RemoveHeaderLines(std::string& block, std::string_view prefix, bool wholeName);
// Inserts `line` (ended by CR LF) as the last header line, before the blank line.
void AddHeaderLine(std::string& block, std::string_view line);
// Appends ", " and the value of `line` to the header of its name (letter case ignored), or adds
// the line when there is none.
void AddOrAppendHeader(std::string& block, std::string_view line);
// The value of the first header named `name` (letter case ignored), trimmed; none when absent.
bool FindHeaderValue(std::string_view block, std::string_view name, std::string* value);

// The values of every header named `name` (letter case ignored), trimmed, in their order.
std::vector<std::string> HeaderValues(std::string_view block, std::string_view name);
// The comma-separated items of header values, trimmed; empty items are left out.
std::vector<std::string> ListItems(const std::vector<std::string>& values);

// Removes the lines that are for one connection only: Connection and every field its lines
// name (but Host and Content-Length, which route and frame the message itself), Keep-Alive,
// Trailers, TE, Transfer-Encoding and Upgrade.
void RemoveHopByHopLines(std::string& block);
// Whether a header line continues the one before it (starts with a blank or a tab).
bool HasFoldedLine(std::string_view block);

// Rewrites the block for its target: the request line's version for HttpVersionProxy, a Host
// line when there is none, every Proxy-* line (they are for this proxy) and the hop-by-hop
// lines removed; going direct the absolute URL becomes its path ("/" when it has none).
ProxyTarget RewriteProxyRequest(std::string& block, const shell::Settings& s);

// The lines this proxy adds: its name after the User-Agent, Via and X-Forwarded-For, each as
// its switch says.
void AddProxyHeaders(std::string& block, const shell::Settings& s, std::string_view clientAddress,
                     std::string_view serverHostName);

}  // namespace proxy
