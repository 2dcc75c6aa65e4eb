// The proxy library's gateways and SOCKS server as the server's start and stop use them, with
// the real library and the program's own calls: the result of each GateWay call (a listener's
// socket, a shared port's row, a port already taken), the row a login chooses, the SOCKS user
// table and its refusals, the end of idle connections at a stop, and start/stop cycles that
// leave no port and no thread behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <array>
#include <thread>
#include <vector>

#include "raw_peer.h"
#include "server_fixture.h"
#include "libs/torlan/torlan_api.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/kernel_object.h"
#include "shell/auth_rows.h"

namespace servertest {
namespace {

// A gateway row is spread over five parallel vectors, and the same index in each belongs to the
// same row. A row therefore has to be added to all five, with an empty string where it has no
// value. `listen` is the gateway's own port, `port` that of the server behind it.
void AddRow(shell::Settings& s, shell::GatewayProtocol p, int listen, const std::string& host, int port,
            const std::string& delimiters, const std::string& users) {
  s.GatewayPortGw[p].push_back(listen);
  s.GatewayHost[p].push_back(host);
  s.GatewayPort[p].push_back(port);
  s.GatewayDelimiters[p].push_back(delimiters);
  s.GatewayUser[p].push_back(users);
  // The count is taken from the vector's size, so it stays right however many rows are added.
  s.GatewayCount[p] = static_cast<DWORD>(s.GatewayPortGw[p].size());
}

// Gives each start the same base: HTTP on, the gateways and SOCKS off, no rows left. AddRow
// appends, so without the clearing any rows already in the settings would come before the new ones
// and shift their indexes.
void GatewaysOff(shell::Settings& s) {
  s.HTTPServer = 1;
  s.PassSmtp = s.PassPop3 = s.PassGwFtp = s.PassTelnet = s.SocksServer = 0;
  for (int p = 0; p < shell::kGatewayProtocols; ++p) {
    s.GatewayCount[p] = 0;
    s.GatewayPortGw[p].clear();
    s.GatewayHost[p].clear();
    s.GatewayPort[p].clear();
    s.GatewayDelimiters[p].clear();
    s.GatewayUser[p].clear();
  }
  s.ProxyIP = "127.0.0.1";
  s.ProxyACLPath = "/";
  s.ProxyACLAllow = "127.0.0.1";
  s.ProxyACLDeny = "";
}

// The string is built from a range, so zero bytes stay in it; SOCKS messages are full of them, and
// a C string would end at the first.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

class GatewayTest : public ServerTest {
 protected:
  std::uint16_t port_ = FreePort();
};

TEST_F(GatewayTest, RowsSharingAPortAreChosenByTheUserAndReportOneSocket) {
  // Each server answers with its own name, as in "+OK alice-server", which shows the client which
  // row the gateway chose.
  RawLineServer alice("alice-server", "+OK first ready\r\n"), others("other-server", "+OK second ready\r\n");
  const std::uint16_t pop3 = FreePort(), taken = FreePort();
  // The holder has to listen before the start, so that the SMTP gateway finds its port occupied.
  RawListener holder(taken);
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      GatewaysOff(s);
      s.ServerPort = port_;
      s.PassPop3 = 1;
      // Both rows listen on the same port. Alice and carol go to the first server, and other names
      // to the second by its "*".
      AddRow(s, shell::kPop3, pop3, "127.0.0.1", alice.port(), "#@", "alice, carol");
      AddRow(s, shell::kPop3, pop3, "127.0.0.1", others.port(), "#@", "*");
      s.PassSmtp = 1;
      AddRow(s, shell::kSmtp, taken, "127.0.0.1", 25, "", "*");
      // A row whose port is not a number: no listener on a port the system would choose.
      s.PassTelnet = 1;
      AddRow(s, shell::kTelnet, 0, "127.0.0.1", 23, "", "");
    });
    // Gateways that can't listen don't stop the start: the server has to run although the SMTP and
    // TELNET rows below fail.
    ASSERT_TRUE(session.Running());
    server::httpWindow& w = session.Window();
    ASSERT_EQ(w.hPOP3GW.size(), 2u);
    EXPECT_NE(w.hPOP3GW[0], nullptr);
    EXPECT_NE(w.hPOP3GW[1], nullptr);
    EXPECT_NE(w.GatewaySockets[shell::kPop3][0], -1);
    EXPECT_EQ(w.GatewaySockets[shell::kPop3][1], -1) << "a shared port is reported once";
    // The port that was taken: a handle of a thread that has ended, no socket, the start's report.
    ASSERT_EQ(w.hSMTPGW.size(), 1u);
    ASSERT_NE(w.hSMTPGW[0], nullptr);
    // The handle is signalled once its thread has ended, so this tells a thread that gave up from
    // one that is still listening.
    EXPECT_EQ(WaitForSingleObject(w.hSMTPGW[0], 2000), WAIT_OBJECT_0);
    EXPECT_EQ(w.GatewaySockets[shell::kSmtp][0], -1);
    EXPECT_TRUE(session.AwaitErrorLog("Can't create the Thread for SMTP Gateway Main Loop", 2000));
    EXPECT_TRUE(session.AwaitErrorLog("Can't create the Thread for TELNET Gateway Main Loop", 2000));
    EXPECT_EQ(w.GatewaySockets[shell::kTelnet][0], -1);
    // The two POP3 rows count once, and the failed SMTP and TELNET rows add nothing.
    EXPECT_EQ(ListeningSocketsOfThisProcess().size(), 5u) << "HTTP, POP3, the port holder and the two line servers";

    struct Case {
      const char* user;
      const char* answer;  // the first line after USER; empty: none expected
      RawLineServer* server;
    } cases[] = {
        {"USER alice", "+OK alice-server", &alice},
        {"USER carol#127.0.0.1", "+OK alice-server", &alice},
        {"USER bob", "+OK other-server", &others},
        {"USER bob@x#127.0.0.1", "+OK other-server", &others},
        {"USER a\tb", "-ERR Bad user or host name", nullptr},
        {"USER bob#bad host", "-ERR Bad user or host name", nullptr},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.user);
      RawClient client(pop3);
      ASSERT_TRUE(client.Connected());
      EXPECT_EQ(client.Receive(24, 2000), "+OK POP3 gateway ready\r\n");
      // CAPA comes before a user name, so no row is chosen yet and the gateway has to answer by
      // itself.
      client.Send("CAPA\r\n");
      const std::string capabilities = "+OK Capability list follows\r\nUSER\r\n.\r\n";
      EXPECT_EQ(client.Receive(capabilities.size(), 2000), capabilities);
      client.Send(std::string(c.user) + "\r\n");
      const std::string answer = std::string(c.answer) + "\r\n";
      EXPECT_EQ(client.Receive(answer.size(), 2000), answer);
    }
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(alice.Lines(), "USER alice"));
    EXPECT_TRUE(has(alice.Lines(), "USER carol"));
    EXPECT_TRUE(has(others.Lines(), "USER bob"));
    EXPECT_TRUE(has(others.Lines(), "USER bob@x"));
    // Two names for each server make four lines. The total also shows that CAPA was not passed on.
    EXPECT_EQ(alice.Lines().size() + others.Lines().size(), 4u) << "a refused name reached no server";
  });
}

TEST_F(GatewayTest, SocksUsersHashesAndAddressesDecideWhoGetsIn) {
  RawLineServer listening("target", "");
  const std::uint16_t socks = FreePort(), target = listening.port();
  // alice and dave share this hash, so it is the address entry that lets the one in and keeps the
  // other out.
  const std::string hash = shell::HashPassword("secret12", "ab");
  RunServer([&](Session& session) {
    // Restarts the server with the given SOCKS table, each row being user, password entry and
    // allowed addresses. The ASSERT inside leaves this lambda only, not the test.
    auto start = [&](std::vector<std::array<std::string, 3>> users) {
      session.Restart([&](shell::Settings& s) {
        GatewaysOff(s);
        s.ServerPort = port_;
        s.SocksServer = s.SocksV4 = s.SocksV5 = 1;
        s.SocksPort = socks;
        s.SocksTimeout = 5;
        s.SocksUsers.clear();
        s.SocksPasswords.clear();
        s.SocksHosts.clear();
        for (const auto& row : users) {
          s.SocksUsers.push_back(row[0]);
          s.SocksPasswords.push_back(row[1]);
          s.SocksHosts.push_back(row[2]);
        }
        s.SocksCount = static_cast<DWORD>(users.size());
      });
      ASSERT_TRUE(session.Running());
    };
    // SOCKS sends the port with the high byte first: 4660, or 0x1234, becomes 18 and 52.
    const unsigned char p1 = target >> 8, p2 = target & 0xff;
    // Plays a whole SOCKS 5 login and CONNECT and names the step at which it ended: "in" for
    // success, otherwise the refused method, login or reply code.
    auto v5 = [&](const std::string& user, const std::string& password) {
      RawClient client(socks);
      // An empty name stands for a client that offers method 0, no authentication, and nothing
      // else. The server answers 255 when it accepts none of the offered methods.
      if (user.empty()) {
        client.Send(Bytes({5, 1, 0}));
        const std::string method = client.Receive(2, 2000);
        if (method != Bytes({5, 0})) return std::string("method ") + std::to_string(method.size() > 1 ? static_cast<unsigned char>(method[1]) : -1);
      } else {
        // Both methods 0 and 2 are offered, and the server has to pick 2, user name and password,
        // even though the table may have a "*" row.
        client.Send(Bytes({5, 2, 0, 2}));
        if (client.Receive(2, 2000) != Bytes({5, 2})) return std::string("no user/password method");
        // The login is version 1, then the name and the password, each behind a length of one
        // byte, so neither may be longer than 255 characters.
        client.Send(Bytes({1, static_cast<unsigned char>(user.size())}) + user +
                    Bytes({static_cast<unsigned char>(password.size())}) + password);
        if (client.Receive(2, 2000) != Bytes({1, 0})) return std::string("login refused");
      }
      client.Send(Bytes({5, 1, 0, 1, 127, 0, 0, 1, p1, p2}));
      // The reply to an IPv4 request has 10 bytes: 4 of header, 4 of address and 2 of port. The
      // second byte is the result, 0 for success.
      const std::string reply = client.Receive(10, 2000);
      return reply.size() == 10 && reply[1] == 0 ? std::string("in") : std::string("reply ") + std::to_string(reply.size() > 1 ? reply[1] : -1);
    };
    auto v4 = [&](const std::string& user) {
      RawClient client(socks);
      // In SOCKS 4 the port comes before the address and the user name ends with a zero byte. That
      // byte has to be sent even for an empty name, or the server would go on waiting for it.
      client.Send(Bytes({4, 1, p1, p2, 127, 0, 0, 1}) + user + std::string(1, '\0'));
      const std::string reply = client.Receive(8, 2000);
      return reply.size() == 8 && static_cast<unsigned char>(reply[1]) == 90 ? "in" : "out";
    };

    // A name that has rows of its own is judged by those alone; the "*" row serves unnamed clients
    // and names without a row.
    start({{"*", "*", "127.0.0.1"}, {"alice", hash, "127.0.0.1"}, {"bob", "", "*"},
           {"carol", "*", ""}, {"dave", hash, "10.0.0.1"}, {"erin", "*", "127.0.0.*"}});
    struct Case {
      const char* user;
      const char* password;
      const char* result;
    } cases[] = {
        {"", "", "in"},                        // no authentication: the "*" row
        {"alice", "secret12", "in"},
        {"alice", "wrong", "login refused"},   // never the "*" row for a user with rows
        {"alice", "secret12 and more", "in"},  // DES: only 8 characters count
        {"bob", "x", "login refused"},         // an empty password entry admits nobody
        {"carol", "x", "login refused"},       // an empty address list admits nobody
        {"dave", "secret12", "login refused"}, // not from the row's address
        {"erin", "anything", "in"},            // "*": no password needed
        {"frank", "anything", "in"},           // no row of their own: the "*" row
    };
    for (const Case& c : cases) EXPECT_EQ(v5(c.user, c.password), c.result) << c.user << "/" << c.password;
    // v4 returns a C string, so the text has to be compared with EXPECT_STREQ; EXPECT_EQ would
    // compare pointers.
    EXPECT_STREQ(v4(""), "in");
    EXPECT_STREQ(v4("frank"), "in");
    EXPECT_STREQ(v4("alice"), "out") << "SOCKS 4 has no password for a hashed user";
    EXPECT_STREQ(v4("erin"), "in");

    // Without a "*" row nobody gets in unnamed.
    start({{"alice", hash, "*"}});
    EXPECT_EQ(v5("", ""), "method 255");
    EXPECT_STREQ(v4(""), "out");
    // A named client is still offered the password method when there is no "*" row; the refusal
    // comes with the login.
    EXPECT_EQ(v5("frank", "x"), "login refused");
    EXPECT_EQ(v5("alice", "secret12"), "in");

    // What no setting asks for is refused with its own code.
    start({{"*", "*", "*"}});
    struct Refusal {
      std::string request;
      unsigned char code;
    } refusals[] = {
        {Bytes({5, 2, 0, 1, 127, 0, 0, 1, p1, p2}), 7},                             // BIND
        {Bytes({5, 3, 0, 1, 127, 0, 0, 1, p1, p2}), 7},                             // UDP ASSOCIATE
        {Bytes({5, 1, 0, 4}) + std::string(15, '\0') + Bytes({1, p1, p2}), 8},      // IPv6
        {Bytes({5, 1, 0, 3, 8}) + "bad host" + Bytes({p1, p2}), 1},                 // a blank in the name
        {Bytes({5, 1, 0, 3, 15}) + "no-such.invalid" + Bytes({p1, p2}), 4},         // no address
    };
    // Each request gets a new connection and passes the method step first, so the code that comes
    // back belongs to the request itself.
    for (const Refusal& r : refusals) {
      RawClient client(socks);
      client.Send(Bytes({5, 1, 0}));
      ASSERT_EQ(client.Receive(2, 2000), Bytes({5, 0}));
      client.Send(r.request);
      // This wait is longer than the others because the last request needs a name lookup that has
      // to fail first.
      const std::string reply = client.Receive(10, 5000);
      ASSERT_GE(reply.size(), 2u);
      EXPECT_EQ(static_cast<unsigned char>(reply[1]), r.code);
    }
    RawClient bind4(socks);
    // Command 2 is BIND, and the last zero ends an empty user name. The table admits everybody
    // here, so the refusal is for the command; 91 is SOCKS 4's code for a rejected request.
    bind4.Send(Bytes({4, 2, p1, p2, 127, 0, 0, 1, 0}));
    const std::string reply = bind4.Receive(8, 2000);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(reply[1]), 91) << "SOCKS 4 BIND";
  });
}

using SetTimingFn = void (*)(int handshakeMs, int idleMs, int sendMs);

// Silent clients, silent servers and idle relays end by the library's limits, however long the
// start's time-out; the trace log, when on, holds what a relay passed.
TEST_F(GatewayTest, SilentPeersAndIdleRelaysEndAndTheTraceShowsTheBytes) {
  // `mute` accepts connections but sends no greeting, which is what the POP3 part needs; `echo`
  // greets and answers lines.
  RawLineServer mute("mute", ""), echo("echo", "+OK ready\r\n");
  const std::uint16_t pop3 = FreePort(), telnet = FreePort(), socks = FreePort();
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      GatewaysOff(s);
      s.ServerPort = port_;
      s.PassPop3 = s.PassTelnet = s.SocksServer = s.SocksV5 = 1;
      AddRow(s, shell::kPop3, pop3, "127.0.0.1", mute.port(), "#@", "*");
      AddRow(s, shell::kTelnet, telnet, "127.0.0.1", echo.port(), "", "");
      s.SocksPort = socks;
      // An hour is far beyond the waits in this test, so a connection that ends early was ended by
      // one of the library's own limits.
      s.SocksTimeout = 3600;
      s.SocksUsers = {"*"};
      s.SocksPasswords = {"*"};
      s.SocksHosts = {"*"};
      s.SocksCount = 1;
      s.LogTrace = 1;
      s.LogPathTrace = Path("trace.log");
    });
    ASSERT_TRUE(session.Running());
    // The function is looked up in the library the running server has loaded, so this has to come
    // after the restart.
    const auto setTiming =
        win32::GetProcAddressAs<SetTimingFn>(session.Window().hProxyDll, "torlanSetGatewayTimingForTest");
    ASSERT_NE(setTiming, nullptr);
    // The limit for the handshake becomes 300 ms, well inside the 3 seconds the clients below wait
    // for the close.
    setTiming(300, 0, 0);
    std::string rest;
    {
      RawClient quiet(socks);
      EXPECT_TRUE(quiet.ReadUntilClosed(&rest, 3000)) << "a client that sends nothing is closed";
      RawClient half(socks);
      half.Send(Bytes({5, 1, 0}));
      EXPECT_EQ(half.Receive(2, 2000), Bytes({5, 0}));
      // These are 3 bytes of a request that needs 10 for an IPv4 address. The limit has to apply
      // after the method step as well as before it.
      half.Send(Bytes({5, 1, 0}));
      EXPECT_TRUE(half.ReadUntilClosed(&rest, 3000)) << "half a request is closed";
    }
    {
      RawClient client(pop3);
      EXPECT_EQ(client.Receive(24, 2000), "+OK POP3 gateway ready\r\n");
      // The gateway contacts the server once it has the name, so the missing greeting shows only
      // after USER.
      client.Send("USER u\r\n");
      const std::string answer = "-ERR The server did not greet\r\n";
      EXPECT_EQ(client.Receive(answer.size(), 3000), answer) << "a server that never greets";
    }
    // The SOCKS idle limit is the start's time-out (an hour here); the gateways' the library's.
    setTiming(0, 400, 0);
    RawClient relayed(telnet);
    EXPECT_EQ(relayed.Receive(11, 2000), "+OK ready\r\n");
    relayed.Send("traced line\r\n");
    EXPECT_EQ(relayed.Receive(10, 2000), "+OK echo\r\n");
    // Nothing is sent after the echo, so the idle limit of 400 ms closes the connection.
    EXPECT_TRUE(relayed.ReadUntilClosed(&rest, 3000)) << "an idle relay ends";
    std::ifstream file(Path("trace.log"), std::ios::binary);
    // The extra parentheses around the first argument keep the line from being read as a function
    // declaration.
    const std::string trace((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 13 bytes are the 11 characters of "traced line" and its CRLF. The file is opened in binary
    // mode so that the line ends stay as written.
    EXPECT_NE(trace.find("TELNET 127.0.0.1 to server, 13 bytes:\r\ntraced line\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("TELNET 127.0.0.1 to client, 11 bytes:\r\n+OK ready\r\n"), std::string::npos) << trace;
  });
}

// The Log page hands the SOCKS users over again while the server runs (free, then set): clients
// that connect meanwhile are let in or refused, never served from a table being freed.
TEST_F(GatewayTest, SocksUsersReplacedWhileClientsConnect) {
  RawLineServer target("target", "");
  const std::uint16_t socks = FreePort();
  RunServer([&](Session& session) {
    session.Restart([&](shell::Settings& s) {
      GatewaysOff(s);
      s.ServerPort = port_;
      s.SocksServer = s.SocksV5 = 1;
      s.SocksPort = socks;
      s.SocksUsers = {"*"};
      s.SocksPasswords = {"*"};
      s.SocksHosts = {"127.0.0.1"};
      s.SocksCount = 1;
    });
    ASSERT_TRUE(session.Running());
    HMODULE library = session.Window().hProxyDll;
    const auto setAuth = win32::GetProcAddressAs<torlan::SetSocksAuthFn>(library, "setSocksAuth");
    const auto freeAuth = win32::GetProcAddressAs<torlan::FreeSocksAuthFn>(library, "freeSocksAuth");
    ASSERT_TRUE(setAuth && freeAuth);
    std::atomic<bool> done{false};
    // From here to the join no ASSERT may be used: it would leave the function with the thread
    // still joinable, which ends the program through std::terminate.
    std::thread replacing([&] {
      const char* users[] = {"*"};
      const char* hashes[] = {"*"};
      const char* hosts[] = {"127.0.0.1"};
      while (!done) {
        // Until the next call there is no user table, and clients that connect in this gap may be
        // refused.
        freeAuth();
        setAuth(1, torlan::kSocksV5, users, hashes, hosts);
      }
    });
    int in = 0;
    const unsigned char p1 = target.port() >> 8, p2 = target.port() & 0xff;
    for (int i = 0; i < 50; ++i) {
      RawClient client(socks);
      client.Send(Bytes({5, 1, 0}));
      // A refusal is a valid outcome here, so the loop goes on to the next client.
      if (client.Receive(2, 2000) != Bytes({5, 0})) continue;
      client.Send(Bytes({5, 1, 0, 1, 127, 0, 0, 1, p1, p2}));
      const std::string reply = client.Receive(10, 2000);
      if (reply.size() == 10 && reply[1] == 0) ++in;
    }
    done = true;
    // The thread uses local variables and the library's functions, so it has to end before this
    // block does and the server stops.
    replacing.join();
    // How many get in depends on timing, so the test asks for one success at least; the main point
    // is that the server survives the exchange.
    EXPECT_GT(in, 0);
  });
}

TEST_F(GatewayTest, StartStopCyclesEndEveryConnectionAndLeaveNothingBehind) {
  RawLineServer smtp("smtp", "220 test smtp\r\n");
  const std::uint16_t smtpGw = FreePort(), pop3Gw = FreePort(), ftpGw = FreePort(), telnetGw = FreePort(),
                      socks = FreePort();
  // Counted after the line server is up and before the program's server starts, so the same state
  // is compared at the end.
  const int descriptorsBefore = OpenDescriptorCount();
  RunServer([&](Session& session) {
    for (int cycle = 0; cycle < 10; ++cycle) {
      SCOPED_TRACE(cycle);
      session.Restart([&](shell::Settings& s) {
        GatewaysOff(s);
        s.ServerPort = port_;
        s.PassSmtp = s.PassPop3 = s.PassGwFtp = s.PassTelnet = s.SocksServer = 1;
        AddRow(s, shell::kSmtp, smtpGw, "127.0.0.1", smtp.port(), "", "*");
        // The POP3 and FTP rows name no host. No client here logs in, so no server is needed
        // behind them.
        AddRow(s, shell::kPop3, pop3Gw, "", 110, "#@", "*");
        AddRow(s, shell::kFtp, ftpGw, "", 21, "@", "*");
        AddRow(s, shell::kTelnet, telnetGw, "127.0.0.1", smtp.port(), "", "");
        s.SocksV4 = s.SocksV5 = 1;
        s.SocksPort = socks;
        s.SocksTimeout = 300;
        s.SocksUsers = {"*"};
        s.SocksPasswords = {"*"};
        s.SocksHosts = {"127.0.0.1"};
        s.SocksCount = 1;
      });
      ASSERT_TRUE(session.Running());
      const auto listening = ListeningSocketsOfThisProcess();
      for (std::uint16_t p : {smtpGw, pop3Gw, ftpGw, telnetGw, socks}) {
        EXPECT_EQ(listening.count({"127.0.0.1", p}), 1u) << p;
      }
      // Connections left idle in every state: relaying, waiting for a login, mid-handshake.
      RawClient relayed(smtpGw), login(pop3Gw), ftp(ftpGw), handshake(socks);
      // Reading the greeting first makes sure the relay is really running before the stop. "220
      // test smtp" and its CRLF are 15 bytes.
      EXPECT_EQ(relayed.Receive(15, 2000), "220 test smtp\r\n");
      EXPECT_EQ(login.Receive(24, 2000), "+OK POP3 gateway ready\r\n");
      // The message announces one method but does not send it, so the server is left waiting in
      // the middle of the handshake.
      handshake.Send(Bytes({5, 1}));
      session.Stop();
      EXPECT_FALSE(session.Running());
      // Stop has to return with its threads finished; one that ended a little later would be
      // counted here.
      EXPECT_EQ(server::Runtime().threads.Live(), 0);
      // The test's own line server is the one listener left, so the HTTP, gateway and SOCKS ports
      // are free for the next cycle.
      EXPECT_EQ(ListeningSocketsOfThisProcess(), (std::set<std::pair<std::string, std::uint16_t>>{
                                                     {"127.0.0.1", smtp.port()}}));
      std::string rest;
      // The clients stay open on their side until the cycle ends, so a close seen here comes from
      // the server.
      EXPECT_TRUE(relayed.ReadUntilClosed(&rest, 2000)) << "the stop ends a relay";
      EXPECT_TRUE(login.ReadUntilClosed(&rest, 2000));
      EXPECT_TRUE(handshake.ReadUntilClosed(&rest, 2000));
    }
  });
  // A single descriptor lost per cycle would make a difference of 10 here.
  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

}  // namespace
}  // namespace servertest
