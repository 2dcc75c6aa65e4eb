// The direct hosts of the NoProxy list, and the header block a proxied request leaves with: for
// the origin and for the parent proxy, with the lines the proxy adds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxy/no_proxy_hosts.h"
#include "proxy/request_rewrite.h"

namespace {

// The host is the text searched for and the list the text searched in, so "example" is found
// inside "intranet.example" while "INTRANET.example" is not. A dotted address is matched against
// the entries as patterns instead, where "10.*" covers the three remaining parts of 10.200.3.4.
TEST(NoProxyHostTest, NamesBySubstringAddressesByPattern) {
  struct Case {
    const char* list;
    const char* host;
    bool direct;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.*, 192.168.1.*", "192.168.1.77", true},
      {"10.*, 192.168.1.*", "192.168.2.77", false},
      {"10.*, 192.168.1.*", "10.200.3.4", true},
      {"*", "8.8.8.8", true},
      {"intranet.example, wiki", "wiki", true},
      {"intranet.example", "INTRANET.example", false},  // letter case counts
      {"intranet.example", "example", true},            // a substring
      {"", "127.0.0.1", false},
      {"", "host", false},
      {"1.2.3.4", "1.2.3.4.5", false},                  // no address: a name not in the list
      {"999.1.1.1", "231.1.1.1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxy::IsNoProxyHost(c.list, c.host), c.direct) << c.list << " / " << c.host;
}

// The settings of a proxy that goes direct.
void Direct(shell::Settings& s) {
  // 101 stands for HTTP/1.1. It does not raise a request: the HTTP/1.0 rows below leave as 1.0
  // under it.
  s.HttpVersionProxy = 101;
  // AddProxyHeaders puts this text in front of the proxy's name in the Via line, as in "1.1 here".
  s.ProxyVersionShort = "1.1";
  // None of the hosts in the direct rows matches this entry, so they go direct because no parent
  // proxy is switched on here.
  s.NoProxy = "127.0.0.1";
}

// Each row gives the block as the client sent it, the block expected to leave, and the host and
// port to connect to. The target comes from the absolute URL, which is then cut to its path, "/"
// when it has none.
TEST(RequestRewriteTest, DirectRequestsLoseTheirAbsoluteUrlAndHopByHopLines) {
  struct Case {
    std::string in, out, host;
    int port;
  };
  // A request without a Host line gets one made from its URL, with the port if the URL names one.
  // For "a.example:0" the line keeps the ":0" while the connection goes to port 80. The added line
  // ends in CRLF even in a block whose own lines end in a bare LF.
  const std::vector<Case> cases = {
      {"GET http://a.example/x/y?q HTTP/1.1\r\nHost: a.example\r\n\r\n",
       "GET /x/y?q HTTP/1.1\r\nHost: a.example\r\n\r\n", "a.example", 80},
      {"GET http://a.example HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nHost: a.example\r\n\r\n",
       "a.example", 80},
      {"GET http://a.example:8081/ HTTP/1.0\r\n\r\n",
       "GET / HTTP/1.0\r\nHost: a.example:8081\r\n\r\n", "a.example", 8081},
      {"GET http://a.example:0/ HTTP/1.0\n\n", "GET / HTTP/1.0\nHost: a.example:0\r\n\n",
       "a.example", 80},
      // Every Proxy-* line goes, whatever its letter case, and the hop-by-hop lines.
      {"GET http://h/ HTTP/1.1\r\nHost: h\r\nProxy-Connection: keep-alive\r\n"
       "proxy-authorization: Basic eDp5\r\nConnection: keep-alive\r\nKeep-Alive: 300\r\n"
       "Accept: */*\r\nPROXY-Authorization: Basic eDp5\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: h\r\nAccept: */*\r\n\r\n", "h", 80},
      // What the Connection lines name goes too (all its lines, any letter case), and TE and
      // Upgrade; never the Host or the Content-Length that route and frame the request.
      {"GET http://h/ HTTP/1.1\r\nHost: h\r\nConnection: X-Secret, keep-alive\r\n"
       "x-secret: 1\r\nTE: trailers\r\nUpgrade: h2c\r\nconnection: Other,Host ,content-length\r\n"
       "Other: 2\r\nContent-Length: 0\r\nX-Kept: 3\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nX-Kept: 3\r\n\r\n", "h", 80},
  };
  for (const Case& c : cases) {
    // The rewrite works in place, so it gets a copy and c.in stays whole for the failure messages.
    std::string block = c.in;
    shell::Settings s;
    Direct(s);
    const proxy::ProxyTarget target = proxy::RewriteProxyRequest(block, s);
    EXPECT_EQ(block, c.out) << c.in;
    EXPECT_EQ(target.host, c.host) << c.in;
    EXPECT_EQ(target.port, c.port) << c.in;
    EXPECT_FALSE(target.viaParent);
  }
}

// A folded line is one that starts with a blank or a tab and so continues the header above it.
// Blanks and tabs inside a line, as in "a b" or "1\t2", are no fold. Code that drops single lines
// would leave such a continuation behind, to be read as part of the line before it.
TEST(RequestRewriteTest, AFoldedLineIsFoundWhereverItIs) {
  struct Case {
    const char* block;
    bool folded;
  };
  const std::vector<Case> cases = {
      {"GET http://h/ HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n 2\r\n\r\n", true},
      {"GET http://h/ HTTP/1.1\nHost: h\nX-A: 1\n\t2\n\n", true},
      {"GET http://h/ HTTP/1.1\r\nUser-Agent: a b\r\nX-A: 1\t2\r\n\r\n", false},
      {"GET http://h/ HTTP/1.1\r\n\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(proxy::HasFoldedLine(c.block), c.folded) << c.block;
}

TEST(RequestRewriteTest, AnHttp10ProxyAsksIn10) {
  shell::Settings s;
  Direct(s);
  s.HttpVersionProxy = 100;
  // The X line carries the same version text as the request line, to show that the version is
  // replaced in the request line and not wherever it occurs.
  std::string block = "GET http://h/ HTTP/1.1\r\nHost: h\r\nX: HTTP/1.1\r\n\r\n";
  proxy::RewriteProxyRequest(block, s);
  EXPECT_EQ(block, "GET / HTTP/1.0\r\nHost: h\r\nX: HTTP/1.1\r\n\r\n");
}

// One Settings object serves the whole test and is changed step by step, so each request below
// depends on the parent and NoProxy values set before it.
TEST(RequestRewriteTest, TheParentGetsTheAbsoluteUrlUnlessTheHostIsDirect) {
  shell::Settings s;
  Direct(s);
  s.ExternalProxy = 1;
  s.ExtProxy = "parent.example";
  s.ProxyPort = 3128;
  s.NoProxy = "127.0.0.1, intranet";
  std::string block =
      "GET http://far.example/p HTTP/1.1\r\nHost: far.example\r\nProxy-Authorization: x\r\n"
      "Connection: keep-alive\r\n\r\n";
  // Towards the parent the URL stays absolute and the Connection line stays too, unlike in a
  // direct request, but the Proxy-Authorization line is still taken out.
  proxy::ProxyTarget target = proxy::RewriteProxyRequest(block, s);
  EXPECT_TRUE(target.viaParent);
  EXPECT_EQ(target.host, "parent.example");
  EXPECT_EQ(target.port, 3128);
  EXPECT_EQ(block, "GET http://far.example/p HTTP/1.1\r\nHost: far.example\r\n"
                   "Connection: keep-alive\r\n\r\n");
  // This host is in NoProxy, so the parent is passed over although it is still switched on, and
  // the request is cut to its path as for any origin.
  block = "GET http://intranet/p HTTP/1.1\r\nHost: intranet\r\n\r\n";
  target = proxy::RewriteProxyRequest(block, s);
  EXPECT_FALSE(target.viaParent);
  EXPECT_EQ(target.host, "intranet");
  EXPECT_EQ(block, "GET /p HTTP/1.1\r\nHost: intranet\r\n\r\n");

  // An ftp:// URL goes to the FTP parent when one is named, else to the http one.
  s.ExtFtpProxy = "ftp-parent.example";
  s.ProxyPortFtp = 2121;
  // The scheme is recognised in capitals as well.
  block = "GET FTP://far.example/f HTTP/1.1\r\nHost: far.example\r\n\r\n";
  target = proxy::RewriteProxyRequest(block, s);
  EXPECT_EQ(target.host, "ftp-parent.example");
  EXPECT_EQ(target.port, 2121);
  block = "GET http://far.example/ftp://x HTTP/1.1\r\nHost: far.example\r\n\r\n";
  EXPECT_EQ(proxy::RewriteProxyRequest(block, s).host, "parent.example");
  // The FTP parent's name decides, not its port: ProxyPortFtp is still 2121, yet the request goes
  // to parent.example at 3128.
  s.ExtFtpProxy.clear();
  block = "GET ftp://far.example/f HTTP/1.1\r\nHost: far.example\r\n\r\n";
  target = proxy::RewriteProxyRequest(block, s);
  EXPECT_EQ(target.host, "parent.example");
  EXPECT_EQ(target.port, 3128);
}

// AddProxyHeaders extends a line that is already there and otherwise adds a new one before the
// blank line that ends the block.
TEST(RequestRewriteTest, AddedLinesAppendToThoseOfTheirName) {
  shell::Settings s;
  Direct(s);
  s.UserAgent = 1;
  s.Via = 1;
  s.XForwardedFor = 1;
  std::string block = "GET / HTTP/1.1\r\nUser-Agent: probe\r\nvia: 1.0 first\r\n\r\n";
  // The lower-case "via" line is found and continued after a comma, while X-Forwarded-For is
  // missing and becomes a line of its own with the client's address.
  proxy::AddProxyHeaders(block, s, "192.0.2.7", "here");
  EXPECT_EQ(block,
            "GET / HTTP/1.1\r\nUser-Agent: probe via proxy gateway VondrelWeb/1.42m\r\n"
            "via: 1.0 first, 1.1 here\r\nX-Forwarded-For: 192.0.2.7\r\n\r\n");
  // A pseudonym takes the place of the name passed as the last argument, so "here" no longer shows
  // in the Via line.
  s.Pseudonym = "cache.example";
  s.UserAgent = 0;
  // With bare LF line ends an extended line keeps its LF, whereas the new Via line brings a CRLF.
  block = "GET / HTTP/1.1\nUser-Agent: probe\nX-Forwarded-For: 10.0.0.1\n\n";
  proxy::AddProxyHeaders(block, s, "192.0.2.7", "here");
  EXPECT_EQ(block, "GET / HTTP/1.1\nUser-Agent: probe\nX-Forwarded-For: 10.0.0.1, 192.0.2.7\n"
                   "Via: 1.1 cache.example\r\n\n");
}

}  // namespace
