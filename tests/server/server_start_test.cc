// The server's start and stop against real sockets: the listening sockets of each kind of
// configuration with the service offset each one gives its connections, the reports of a port
// in use, an address that is not the host's and a missing library, each followed by a start
// that works again.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/win32/dynamic_library.h"
#include "raw_peer.h"
#include "server/listener_plan.h"
#include "server_fixture.h"
#include "shell/vhost.h"

namespace servertest {
namespace {

using Sockets = std::set<std::pair<std::string, std::uint16_t>>;

// Starts and stops the server on real ports and compares what a client and the system can see with
// what each configuration should give. A scenario changes the settings through Restart, then
// checks the process's listening sockets, the boxes, the error log and, by way of OffsetOf and an
// EchoHandler, the service offset a connection was given. Settings carry over from one Restart to
// the next, so each case has to set or reset what it depends on. The ListenerPlanTest cases call
// the planning functions directly, without a server.
class ServerStartTest : public ServerTest {};

// The offset the connection of one request to `port` at `address` was given.
int OffsetOf(EchoHandler& echo, std::uint16_t port, const char* address = "127.0.0.1") {
  RawClient client(port, address);
  EXPECT_TRUE(client.Send("GET /offset HTTP/1.0\r\n\r\n"));
  std::string answer;
  EXPECT_TRUE(client.ReadUntilClosed(&answer, 3000)) << port;
  std::lock_guard<std::mutex> hold(echo.lock);
  // The handler records before it answers, so the last offset belongs to this request as long as
  // requests go one at a time; -1 is a value no table expects.
  return echo.offsets.empty() ? -1 : echo.offsets.back();
}

TEST_F(ServerStartTest, EachConfigurationListensOnItsOwnSockets) {
  const std::uint16_t p1 = FreePort(), p2 = FreePort(), p3 = FreePort();
  struct Row {
    const char* name;
    std::function<void(shell::Settings&)> configure;
    // The exact set, so an extra listener fails the row just as a missing one does.
    Sockets sockets;
    // Each port with the offset expected there: 0 for the web, 1000 for a proxy on the web socket,
    // 2000 for a proxy with a socket of its own.
    std::vector<std::pair<std::uint16_t, int>> offsets;
  } rows[] = {
      {"HTTP only", [&](shell::Settings& s) { s.ServerPort = p1; },
       {{"0.0.0.0", p1}}, {{p1, 0}}},
      {"HTTP, SSL port and a proxy of its own",
       [&](shell::Settings& s) {
         s.ServerPort = p1;
         s.SslServer = 1;
         s.ServerPortSsl = p2;
         s.ProxyServer = 1;
         s.PassHttp = 1;
         s.ProxyIP = "*.*.*.*";
         s.ServerPortProxy = s.ProxyFtp = s.ProxySsl = p3;
       },
       {{"0.0.0.0", p1}, {"0.0.0.0", p2}, {"0.0.0.0", p3}}, {{p1, 0}, {p2, 0}, {p3, 2000}}},
      {"the proxy sharing the HTTP socket",
       [&](shell::Settings& s) {
         s.ServerPort = p1;
         s.ProxyServer = 1;
         s.PassHttp = 1;
         // The proxy port equals ServerPort, so one socket serves both and its connections get
         // 1000 instead of 0.
         s.ServerPortProxy = s.ProxyFtp = s.ProxySsl = p1;
       },
       {{"0.0.0.0", p1}}, {{p1, 1000}}},
      {"virtual hosts with their own address or port",
       [&](shell::Settings& s) {
         s.UseVirtualHost = 1;
         s.VirtualHosts.push_back(std::make_unique<shell::VHost>("a", "127.0.0.1", p1, "/a", 1));
         s.VirtualHosts.push_back(std::make_unique<shell::VHost>("b", "*.*.*.*", p2, "/b", 1));
         // The last argument is 0 here and 1 for the other two hosts, and p3 is not among the
         // expected sockets: this host opens no listener.
         s.VirtualHosts.push_back(std::make_unique<shell::VHost>("c", "*.*.*.*", p3, "/c", 0));
       },
       {{"127.0.0.1", p1}, {"0.0.0.0", p2}}, {{p1, 0}, {p2, 0}}},
  };
  EchoHandler echo;
  server::SetRequestHandler(echo.Handler());
  RunServer([&](Session& session) {
    for (Row& row : rows) {
      SCOPED_TRACE(row.name);
      session.Restart([&](shell::Settings& s) {
        s.HTTPServer = 1;
        // Without this reset the proxy of the third row would still be on in the fourth, which
        // sets only virtual hosts.
        s.SslServer = s.ProxyServer = s.PassHttp = s.UseVirtualHost = 0;
        s.VirtualHosts.clear();
        row.configure(s);
      });
      ASSERT_TRUE(session.Running());
      EXPECT_EQ(ListeningSocketsOfThisProcess(), row.sockets);
      for (auto [port, offset] : row.offsets) EXPECT_EQ(OffsetOf(echo, port), offset) << port;
      session.Stop();
      EXPECT_TRUE(ListeningSocketsOfThisProcess().empty());
    }
    session.OnUi([&] { session.Settings().VirtualHosts.clear(); });
  });
}

// Linux refuses a listener on one address beside one on every address of the same port: an FTP
// proxy or tunnel on `ProxyIP` and the web port is served by the web socket, by local address.
TEST_F(ServerStartTest, AProxyListenerOnTheWebPortSharesTheWebSocket) {
  const std::uint16_t web = FreePort(), proxy = FreePort(), other = FreePort();
  struct Row {
    const char* name;
    std::uint16_t ftp, tunnel;
    int onProxyIp;
    Sockets sockets;
  } rows[] = {
      {"the FTP proxy on the web port", web, other, 3000,
       {{"0.0.0.0", web}, {"127.0.0.1", proxy}, {"127.0.0.1", other}}},
      {"the tunnel on the web port", other, web, 4000,
       {{"0.0.0.0", web}, {"127.0.0.1", proxy}, {"127.0.0.1", other}}},
      {"both on the web port", web, web, 3000, {{"0.0.0.0", web}, {"127.0.0.1", proxy}}},
  };
  EchoHandler echo;
  server::SetRequestHandler(echo.Handler());
  RunServer([&](Session& session) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      session.Restart([&](shell::Settings& s) {
        s.HTTPServer = 1;
        s.ServerPort = web;
        s.ProxyServer = s.PassHttp = s.PassFtp = s.PassSecurity = 1;
        s.ProxyIP = "127.0.0.1";
        s.ServerPortProxy = proxy;
        s.ProxyFtp = row.ftp;
        s.ProxySsl = row.tunnel;
      });
      ASSERT_TRUE(session.Running()) << (session.Boxes().empty() ? "" : session.Boxes().back());
      EXPECT_EQ(ListeningSocketsOfThisProcess(), row.sockets);
      EXPECT_EQ(OffsetOf(echo, web), row.onProxyIp);
      // Every 127.x address is loopback on Linux, so this request reaches the same wildcard
      // socket. Only the local address differs, and that alone turns the row's 3000 or 4000 into
      // 0.
      EXPECT_EQ(OffsetOf(echo, web, "127.0.0.2"), 0) << "another address of the web port is the web";
      EXPECT_EQ(OffsetOf(echo, proxy), 2000);
      session.Stop();
    }
    // On every address the two listeners still collide, and the start fails as it always did.
    session.Restart([&](shell::Settings& s) {
      // The rest carries over from the last row: the web server still takes its port on every
      // address, so an FTP proxy on every address asks for the same pair and gets 10048, the
      // Winsock code for an address in use.
      s.ProxyIP = "*.*.*.*";
      s.ProxyFtp = web;
      s.ProxySsl = other;
    });
    EXPECT_FALSE(session.Running());
    EXPECT_EQ(session.Boxes().back(), "Winsock error 10048: Could not bind proxy server socket.");
    EXPECT_NE(session.ErrorLog().find("Could not bind 0.0.0.0 port " + std::to_string(web) +
                                      ": address already in use\r\n"),
              std::string::npos);
    EXPECT_EQ(ListeningSocketsOfThisProcess(), Sockets{});
  });
}

TEST_F(ServerStartTest, FailuresAreReportedAndTheNextStartWorks) {
  const std::uint16_t port = FreePort(), proxyPort = FreePort();
  RunServer([&](Session& session) {
    auto plain = [&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      s.ProxyServer = s.PassHttp = 0;
    };
    {
      RawListener taken(port);
      ASSERT_TRUE(taken.Listening());
      session.Restart(plain);
      EXPECT_FALSE(session.Running());
      EXPECT_EQ(session.Boxes().back(), "Winsock error 10048: Could not bind server socket.");
      EXPECT_NE(session.ErrorLog().find("Could not bind server socket.\r\n"), std::string::npos);
      EXPECT_NE(session.ErrorLog().find("Could not bind 0.0.0.0 port " + std::to_string(port) +
                                        ": address already in use\r\n"),
                std::string::npos)
          << session.ErrorLog();
      EXPECT_EQ(ListeningSocketsOfThisProcess(), (Sockets{{"127.0.0.1", port}})) << "only the test's own";
    }
    session.Restart(plain);
    EXPECT_TRUE(session.Running());
    session.OnUi([&] {
      const shell::Settings& s = session.Settings();
      // Guards the reads of entries 0 and 2. A failure returns only from this lambda, so OnUi
      // still signals its caller.
      ASSERT_EQ(s.StatusLineCount, 3);
      const std::string ready = std::string("SERVER READY on ") + session.Window().HostName + " at PORT " +
                                std::to_string(port) + ",";
      EXPECT_EQ(s.StatusLines[0], ready);
      // The folder is cut to 61 characters; with the 18 of the prefix the line has at most 79.
      EXPECT_EQ(std::string(s.StatusLines[2]), "for DocumentRoot: " + s.DocumentRoot.substr(0, 61));
    });
    EXPECT_NE(session.ErrorLog().find("VONDREL 1.42m Ready.\r\n"), std::string::npos);

    session.Restart([&](shell::Settings& s) {
      plain(s);
      s.ProxyServer = s.PassHttp = 1;
      // An address the test expects no local interface to have, so the bind gives 10049, address
      // not available, where the taken port gave 10048.
      s.ProxyIP = "10.254.253.252";
      s.ServerPortProxy = s.ProxyFtp = s.ProxySsl = proxyPort;
    });
    EXPECT_FALSE(session.Running());
    EXPECT_EQ(session.Boxes().back(), "Winsock error 10049: Could not bind proxy server socket.");
    EXPECT_NE(session.ErrorLog().find("Could not bind 10.254.253.252 port " + std::to_string(proxyPort) +
                                      ": the address is not one of this machine's\r\n"),
              std::string::npos);
    // The web port was free this time, yet no listener may remain on it: a start that fails at the
    // proxy leaves nothing open.
    EXPECT_EQ(ListeningSocketsOfThisProcess(), Sockets{});
    session.Restart(plain);
    EXPECT_TRUE(session.Running());

    win32::SetLibraryPathForTest("TORLAN.DLL", "/nonexistent/libtorlan.so");
    session.Restart([&](shell::Settings& s) {
      plain(s);
      s.ProxyServer = s.PassHttp = 1;
      s.ProxyIP = "*.*.*.*";
      s.ServerPortProxy = s.ProxyFtp = s.ProxySsl = proxyPort;
    });
    // Restart returns only after StartServer is done, so the load has been tried by now and the
    // override can go.
    win32::SetLibraryPathForTest("TORLAN.DLL", std::nullopt);
    EXPECT_EQ(session.Boxes().back(), "Can't Load Library TORLAN.DLL");
    EXPECT_TRUE(session.Running()) << "the start goes on without the proxy library";
    EXPECT_EQ(ListeningSocketsOfThisProcess(), (Sockets{{"0.0.0.0", port}, {"0.0.0.0", proxyPort}}));
  });
  EXPECT_EQ(win32::LoadedLibraryCount(), 0u);
}

TEST_F(ServerStartTest, SettingsReadOtherwiseThanStoredAreLoggedOnce) {
  const std::uint16_t port = FreePort();
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      s.ProxyServer = s.PassHttp = 0;
      // Planted by hand, so the test covers the report and not the reading of stored values. The
      // two notes come out in one warning, joined by a semicolon.
      s.ReadingNotes = {"ServerPort \"80a81\" read as 80", "Proxy\\PassFtp \"on\" read as Off"};
    });
    EXPECT_TRUE(session.Running());
    const std::string line =
        "Warning: settings read otherwise than stored: ServerPort \"80a81\" read as 80; Proxy\\PassFtp \"on\" "
        "read as Off\r\n";
    const std::string log = session.ErrorLog();
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and last positions agree only when the line occurs exactly once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line per start";
    session.OnUi([&] { session.Settings().ReadingNotes.clear(); });
  });
}

TEST_F(ServerStartTest, ProxyLibraryChecksAndTheMissingGateway) {
  const std::uint16_t port = FreePort(), proxyPort = FreePort();
  struct Row {
    const char* library;
    bool gateway;
    // Matched as a part of the box's text. The 0x7f in the last row is 127, the Windows code for a
    // procedure that was not found.
    const char* box;
    // Of the four libraries, only the one without setSocksAuth still lets the server start.
    bool running;
  } rows[] = {
      {"libtorlan_no_version.so", false, "Could not load TORLAN.DLL: found OLD VERSION", false},
      {"libtorlan_old_version.so", false, "Could not load TORLAN.DLL: found Old Version", false},
      {"libtorlan_no_socks_auth.so", false, "Can't find setSocksAuth in TORLAN.DLL", true},
      {"libtorlan_no_gateway.so", true, "Can't get fucntion GateWay( ), errorcode = 0x7f", false},
  };
  RunServer([&](Session& session) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.box);
      win32::SetLibraryPathForTest("TORLAN.DLL", testsupport::BinaryDir() + "/" + row.library);
      session.Restart([&](shell::Settings& s) {
        s.HTTPServer = 1;
        s.ServerPort = port;
        s.ProxyServer = s.PassHttp = 1;
        s.ProxyIP = "*.*.*.*";
        s.ServerPortProxy = s.ProxyFtp = s.ProxySsl = proxyPort;
        s.PassSmtp = row.gateway;
        s.GatewayCount[shell::kSmtp] = 0;
      });
      // Undone before the assertions, since a failed ASSERT would leave the scenario with the
      // override still set.
      win32::SetLibraryPathForTest("TORLAN.DLL", std::nullopt);
      ASSERT_FALSE(session.Boxes().empty());
      EXPECT_NE(session.Boxes().back().find(row.box), std::string::npos) << session.Boxes().back();
      EXPECT_EQ(session.Running(), row.running);
      if (!row.running) {
        EXPECT_EQ(ListeningSocketsOfThisProcess(), Sockets{});
      }
      session.Restart([&](shell::Settings& s) {
        s.ProxyServer = s.PassHttp = s.PassSmtp = 0;
      });
      EXPECT_TRUE(session.Running());
    }
  });
  EXPECT_EQ(win32::LoadedLibraryCount(), 0u);
}

TEST(ListenerPlanTest, OnlyAProxyListenerOnOneAddressAndTheWebPortSharesTheWebSocket) {
  using server::SocketSource;
  struct Row {
    const char* name;
    std::function<void(shell::Settings&)> change;
    // The choice handed to ShareWildcardPort, which may turn kOwn into kHttpByAddress and gives
    // kProxy back unchanged.
    SocketSource planned;
    SocketSource want;
  } rows[] = {
      {"on ProxyIP and the web port", [](shell::Settings&) {}, SocketSource::kOwn, SocketSource::kHttpByAddress},
      {"on every address", [](shell::Settings& s) { s.ProxyIP = "*.*.*.*"; }, SocketSource::kOwn,
       SocketSource::kOwn},
      {"an empty ProxyIP reads as every address", [](shell::Settings& s) { s.ProxyIP = ""; },
       SocketSource::kOwn, SocketSource::kOwn},
      {"a ProxyIP that is no address", [](shell::Settings& s) { s.ProxyIP = "proxy.example"; },
       SocketSource::kOwn, SocketSource::kOwn},
      {"another port", [](shell::Settings& s) { s.ServerPort = 81; }, SocketSource::kOwn, SocketSource::kOwn},
      {"virtual hosts", [](shell::Settings& s) { s.UseVirtualHost = 1; }, SocketSource::kOwn,
       SocketSource::kOwn},
      {"no web server", [](shell::Settings& s) { s.HTTPServer = 0; }, SocketSource::kOwn, SocketSource::kOwn},
      {"already shared", [](shell::Settings&) {}, SocketSource::kProxy, SocketSource::kProxy},
  };
  for (const Row& row : rows) {
    shell::Settings s;
    s.HTTPServer = 1;
    s.ServerPort = 80;
    s.ProxyIP = "127.0.0.1";
    row.change(s);
    // The listener's port is 80 in each row, so the row that moves ServerPort to 81 no longer
    // matches and keeps its own socket.
    EXPECT_EQ(server::ShareWildcardPort(s, row.planned, 80, true), row.want) << row.name;
  }
}

// There is no dial-up library on Linux: with dial-up on, the start finds none and serves.
TEST_F(ServerStartTest, DialUpOnStartsWithoutItsLibrary) {
  const std::uint16_t port = FreePort();
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port;
      s.UseRas = 1;
    });
    EXPECT_TRUE(session.Running());
    // Starts as true, so the false below proves that the lambda ran and found hRasDll null.
    bool loaded = true;
    session.OnUi([&] { loaded = session.Window().hRasDll != nullptr; });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(ListeningSocketsOfThisProcess(), (Sockets{{"0.0.0.0", port}}));
  });
  EXPECT_EQ(win32::LoadedLibraryCount(), 0u);
}

TEST(ListenerPlanTest, SharedSocketsFollowThePortsAndSwitches) {
  shell::Settings s;
  s.ProxyServer = 1;
  s.HTTPServer = 1;
  s.ServerPort = 80;
  s.ServerPortProxy = 80;
  s.ProxyFtp = 80;
  s.ProxySsl = 80;
  s.PassHttp = 1;
  // Proxy and web server are both on port 80 here, so the result turns on the second argument:
  // true shares the web socket, false gives the proxy its own.
  EXPECT_EQ(server::PlanProxySocket(s, true), server::SocketSource::kHttp);
  EXPECT_EQ(server::PlanProxySocket(s, false), server::SocketSource::kOwn);
  s.PassHttp = 0;
  s.PassFtp = 1;
  EXPECT_EQ(server::PlanProxySocket(s, true), server::SocketSource::kNone);
  // Without the proxy socket the FTP proxy has its own, even on the proxy's port.
  EXPECT_EQ(server::PlanFtpProxySocket(s, false), server::SocketSource::kOwn);
  s.PassSecurity = 1;
  // Tunnel and FTP proxy are both on 80: with no proxy socket to join, the tunnel takes the FTP
  // proxy's. Moved to 443 below, it matches no other port and gets its own.
  EXPECT_EQ(server::PlanTunnelSocket(s, false, true), server::SocketSource::kFtpProxy);
  s.ProxySsl = 443;
  EXPECT_EQ(server::PlanTunnelSocket(s, true, true), server::SocketSource::kOwn);

  // Plain numbers, no open sockets. The 1 appears twice because the web server and the proxy share
  // a socket; 2 is the SSL socket, 3 the FTP proxy's and 4 the tunnel's.
  const server::ListeningSockets k{1, 2, 1, 3, 4};
  s.PassHttp = 1;
  EXPECT_EQ(server::ServiceOffset(s, k, 4), 4000);
  EXPECT_EQ(server::ServiceOffset(s, k, 3), 3000);
  EXPECT_EQ(server::ServiceOffset(s, k, 2), 1000) << "the SSL port while the proxy shares HTTP's";
  s.ProxyServer = 0;
  // With ProxyServer off, the shared socket 1 counts as the web server's alone.
  EXPECT_EQ(server::ServiceOffset(s, k, 1), 0);
}

}  // namespace
}  // namespace servertest
