// ISAPI extensions: the header rules of what an extension writes and ReadClient's receive,
// alone; then test extensions (C, written to the published interface) through the running
// server on loopback: their variables, buffered and streamed output, the status-line and LF
// rules, a response header of the extension's own, the redirect framed on a kept connection, URL
// mapping within the given buffer, a request that is not supported, a 1 MiB body from lpbData,
// the time-out with the server healthy afterwards, and the filter notifications traced.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <string>

// The window layer's headers before WinSock's, whose MAKEWORD macro they would meet.
#include "page_fixture.h"

#include "dynamic/isapi_call.h"
#include "dynamic/isapi_output.h"
#include "http_answer.h"
#include "log_fixture.h"
#include "loopback.h"
#include "raw_peer.h"
#include "platform/winsock/winsock.h"
#include "sandbox.h"
#include "server/socket_io.h"

namespace servertest {
namespace {

using dynamic::IsapiWriteState;
using dynamic::TakeIsapiPiece;

// The pieces taken one after the other, as "head|body" each.
std::string Taken(const std::vector<std::string>& pieces) {
  IsapiWriteState state;
  std::string out;
  for (const std::string& piece : pieces) {
    const dynamic::IsapiPiece taken =
        TakeIsapiPiece(state, piece, "HTTP/1.1 200 OK\r\n", [] { return std::string("C: x\r\n"); });
    out += "[" + taken.head + "|" + taken.body + "]";
  }
  return out;
}

TEST(IsapiOutputTest, TheHeaderBlockIsConvertedAndGetsTheConnectionLineTheBodyStays) {
  struct Case {
    std::vector<std::string> pieces;
    std::string taken;
  } cases[] = {
      {{"A: 1\n\nb\nc"}, "[HTTP/1.1 200 OK\r\nA: 1\r\nC: x\r\n\r\n|b\nc]"},
      {{"HTTP/1.1 404 No\r\nA: 1\r\n\r\n"}, "[HTTP/1.1 404 No\r\nA: 1\r\nC: x\r\n\r\n|]"},
      // A block over pieces; a blank line at the start of a piece after a line's end.
      {{"A: 1\n", "B: 2\n", "\nbody\n"},
       "[HTTP/1.1 200 OK\r\nA: 1\r\n|][B: 2\r\n|][C: x\r\n\r\n|body\n]"},
      {{"A: 1\r\n\r\n", "x\n"}, "[HTTP/1.1 200 OK\r\nA: 1\r\nC: x\r\n\r\n|][|x\n]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Taken(c.pieces), c.taken) << c.pieces.front();
}

// The pieces of a page's #exec, as what each puts into the page ("-" for nothing).
std::string Paged(const std::vector<std::string>& pieces, bool cgiExec, bool streamed) {
  dynamic::IsapiSsiState state;
  std::string out;
  for (const std::string& piece : pieces) {
    const std::string taken = dynamic::TakeSsiPiece(state, piece, cgiExec, streamed);
    out += "[" + (taken.empty() ? std::string("-") : taken) + "]";
  }
  return out;
}

TEST(IsapiOutputTest, APagesExecDropsTheStatusLineAndTheHeaderBlock) {
  struct Case {
    std::vector<std::string> pieces;
    bool cgiExec;
    bool streamed;
    std::string paged;
  } cases[] = {
      {{"A: 1\r\n\r\n\r\nbody", "more"}, true, false, "[body][more]"},
      {{"A: 1\n", "B: 2\n", "\nbody"}, true, true, "[-][-][body]"},
      {{"A: 1\r\r", "x"}, true, false, "[-][x]"},
      // A block that ends a piece: the next piece is body.
      {{"A: 1\r\n\r\n", "body"}, true, false, "[-][body]"},
      {{"HTTP/1.0 200 OK\r\n", "A: 1\r\n", "text", "B: 2"}, false, false, "[-][-][text][B: 2]"},
      {{"text", "A: 1"}, false, false, "[text][A: 1]"},
      {{"plain", "HTTP/1.1 200 OK", "A: 1", "x"}, false, true, "[plain][-][A: 1][x]"},
      {{"HTTP/1.1 200 OK", "A: 1", "x", "B: 2"}, false, true, "[-][-][x][B: 2]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Paged(c.pieces, c.cgiExec, c.streamed), c.paged) << c.pieces.front();
}

TEST(IsapiOutputTest, CopyOutNeverWritesPastTheGivenSize) {
  char buffer[8] = "zzzzzzz";
  std::uint32_t size = 0;
  EXPECT_FALSE(dynamic::CopyOut("value", nullptr, &size));
  EXPECT_EQ(size, 6u);
  size = 5;
  EXPECT_FALSE(dynamic::CopyOut("value", buffer, &size));
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(buffer, "zzzzzzz");
  size = 0x80000000u;
  EXPECT_FALSE(dynamic::CopyOut("value", buffer, &size));
  EXPECT_FALSE(dynamic::CopyOut("value", buffer, nullptr));
  size = 6;
  EXPECT_TRUE(dynamic::CopyOut("value", buffer, &size));
  EXPECT_STREQ(buffer, "value");
  EXPECT_EQ(size, 6u);
}

class ReadClientTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override {
    for (int i = 0; i < 100 && WSACleanup() == 0; ++i) {
    }
    LogTest::TearDown();
  }
  server::SocketIo io{logs};
};

TEST_F(ReadClientTest, OneReceiveWithinTheSizeFalseOnAnError) {
  wsatest::Pair pair = wsatest::MakePair();
  ASSERT_EQ(send(pair.client, "abcdef", 6, 0), 6);
  char buffer[8] = "zzzzzzz";
  DWORD size = 4;
  EXPECT_TRUE(dynamic::ReceiveForExtension(io, pair.server, buffer, &size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(buffer, 8), std::string("abcdzzz\0", 8)) << "never past the size";
  size = 8;
  EXPECT_TRUE(dynamic::ReceiveForExtension(io, pair.server, buffer, &size));
  EXPECT_EQ(std::string(buffer, size), "ef");

  EXPECT_FALSE(dynamic::ReceiveForExtension(io, pair.server, nullptr, &size));
  EXPECT_FALSE(dynamic::ReceiveForExtension(io, pair.server, buffer, nullptr));
  size = 0x80000000u;
  EXPECT_FALSE(dynamic::ReceiveForExtension(io, pair.server, buffer, &size));

  // The client closes: TRUE with 0 bytes. A reset: FALSE with 0, never a size of -1.
  closesocket(pair.client);
  size = 8;
  EXPECT_TRUE(dynamic::ReceiveForExtension(io, pair.server, buffer, &size));
  EXPECT_EQ(size, 0u);
  wsatest::Pair reset = wsatest::MakePair();
  ASSERT_EQ(send(reset.server, "x", 1, 0), 1);
  wsatest::Reset(reset.client);
  size = 8;
  EXPECT_FALSE(dynamic::ReceiveForExtension(io, reset.server, buffer, &size));
  EXPECT_EQ(size, 0u);
  for (SOCKET s : {pair.server, pair.listener, reset.server, reset.listener}) closesocket(s);
}

std::string Sha256Hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

class IsapiTest : public DynamicPageTest {
 protected:
  void SetUp() override {
    DynamicPageTest::SetUp();
    std::filesystem::create_directories(root_ + "/cgi-bin");
    for (const char* name : {"isapi_echo.dll", "isapi_filter.dll"})
      std::filesystem::copy_file(testsupport::BinaryDir() + "/" + name, root_ + "/cgi-bin/" + name);
  }

  std::function<void(shell::Settings&)> Isapi(bool buffered, int timeout = 20) {
    return Plain([this, buffered, timeout](shell::Settings& s) {
      s.CgiOn = 1;
      s.UseISAPI = 1;
      s.WaitCGIFin = buffered ? 1 : 0;
      s.ISAPITimeout = timeout;
      CgiFolder(s, ".dll", 1);
      s.LogISAPI = 1;
      s.LogPathISAPI = Path("isapi.log");
    });
  }

  std::string Get(const std::string& url, const std::string& headers = "") {
    return ExchangeWith(port_, "GET " + url + " HTTP/1.0\r\n" + headers + "\r\n");
  }
};

TEST_F(IsapiTest, VariablesAndPiecesInBufferedAndStreamedOutput) {
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Isapi(buffered));
      const std::string vars = Get("/cgi-bin/isapi_echo.dll?vars", "X-Test: t\r\n");
      EXPECT_EQ(StatusLine(vars), "HTTP/1.1 200 OK");
      EXPECT_EQ(BodyOf(vars),
                "method=GET query=vars size=192\n"
                "REQUEST_METHOD probe=0/4 got=1/4 [GET]\n"
                "QUERY_STRING probe=0/5 got=1/5 [vars]\n"
                "SCRIPT_NAME probe=0/24 got=1/24 [/cgi-bin/isapi_echo.dll]\n"
                "HTTP_X_TEST probe=0/2 got=1/2 [t]\n"
                "CONTENT_LENGTH probe=0/2 got=1/2 [0]\n"
                "NO_SUCH_VARIABLE probe=0/0 got=0/1024 []\n");
      // LF-only header lines arrive as CRLF; the LFs of the body stay.
      EXPECT_EQ(Get("/cgi-bin/isapi_echo.dll?pieces"),
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-One: 1\r\nX-Two: 2\r\n"
                "Connection: close\r\n\r\nbody\nwith\nLF\nmore\n");
      EXPECT_EQ(Get("/cgi-bin/isapi_echo.dll?header"),
                "HTTP/1.1 201 Made\r\nConnection: close\r\nContent-Type: text/plain\r\n\r\nmade\n");
      EXPECT_EQ(BodyOf(Get("/cgi-bin/isapi_echo.dll?unsupported")), "keep=0");
      EXPECT_TRUE(session.AwaitErrorLog(
          "ISAPI: ServerSupportFunction(HSE_REQ_IS_KEEP_CONN) not supported.", 2000));
      const std::string map = BodyOf(Get("/cgi-bin/isapi_echo.dll?map"));
      EXPECT_EQ(map, "small=0/" + std::to_string(root_.size() + 3) + "\nfits=1/" +
                         std::to_string(root_.size() + 14) + " " + root_ + "/cgi-bin/f.txt\n");
    });
  }
  const std::string log = testsupport::ReadFile(Path("access.log"));
  EXPECT_NE(log.find("\"GET /cgi-bin/isapi_echo.dll?vars HTTP/1.0\" 200 "), std::string::npos)
      << log;
}

// An extension that writes nothing, or whose header block never ends, gets the same error
// answer in both modes (streamed output holds the head back until the block ends); texts that
// would break a header line at the client are refused or left out.
TEST_F(IsapiTest, NoAnswerAnOpenHeaderAndHeaderTextsWithACarriageReturn) {
  const std::string errorHead = "HTTP/1.1 500 Error\r\nContent-type: text/html\r\n\r\n";
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Isapi(buffered));
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /cgi-bin/isapi_echo.dll?nothing HTTP/1.1\r\nHost: h\r\n\r\n"));
      std::string nothing;
      EXPECT_TRUE(client.ReadUntilClosed(&nothing, 5000)) << "the close ends the page";
      EXPECT_EQ(nothing, errorHead + "<H1>ISAPI Error</H1>Can't get any Response<P>\r\n<B>\n");
      EXPECT_TRUE(session.AwaitErrorLog("ISAPI: the size of stdout is 0\r\n", 5000));
      EXPECT_EQ(Get("/cgi-bin/isapi_echo.dll?open"),
                errorHead + "<H1>ISAPI Error</H1>Can't get response Header<P>\r\n<B>Output Message:</B><BR>\n" +
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Open: 1\r\n");

      const std::string injected = Get("/cgi-bin/isapi_echo.dll?inject");
      EXPECT_EQ(injected, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n\r\n"
                          "redirect=0 status=1");
      EXPECT_TRUE(session.AwaitErrorLog("isapi_echo.dll\" redirect URL with a CR or LF refused: /x%0D%0ASet-Cookie: r=1\r\n", 5000))
          << session.ErrorLog();
      EXPECT_EQ(Get("/cgi-bin/isapi_echo.dll?crpiece"),
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Ok: 1\r\nConnection: close\r\n\r\nbody");
      const std::string log = session.ErrorLog();
      EXPECT_NE(log.find("isapi_echo.dll\" header line with a CR left out: X-Q: a%0DSet-Cookie: w=1\r\n"), std::string::npos)
          << log;
      EXPECT_NE(log.find("isapi_echo.dll\" status with a CR or LF refused: 200 OK%0D%0ASet-Cookie: s=1\r\n"), std::string::npos);
      EXPECT_NE(log.find("isapi_echo.dll\" header line with a CR left out: X-Q: a%0DSet-Cookie: h=1\r\n"), std::string::npos);
    });
  }
}

TEST_F(IsapiTest, ARedirectOnAKeptChunkedConnectionIsFramed) {
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Isapi(buffered));
      RawClient client(port_);
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.Send("GET /cgi-bin/isapi_echo.dll?redirect HTTP/1.1\r\nHost: h\r\n\r\n"));
        std::string got;
        while (got.find("\r\n0\r\n\r\n") == std::string::npos) {
          const std::string more = client.Receive(1, 5000);
          if (more.empty()) break;
          got += more;
        }
        EXPECT_EQ(got,
                  "HTTP/1.1 302 Found\r\nLocation: /x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "0\r\n\r\n");
      }
    });
  }
}

TEST_F(IsapiTest, AMebibyteBodyArrivesWholeInLpbData) {
  std::string body(1 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  RunServer([&](Session& session) {
    session.Restart(Isapi(true));
    const std::string answer =
        ExchangeWith(port_, "POST /cgi-bin/isapi_echo.dll?hash HTTP/1.0\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body, 20000);
    EXPECT_EQ(BodyOf(answer), "1048576 1048576 " + Sha256Hex(body));
  });
}

TEST_F(IsapiTest, AnExtensionPastItsTimeOutIsAbandonedAndTheServerGoesOn) {
  const std::string late = Path("late.txt");
  RunServer([&](Session& session) {
    session.Restart(Isapi(true, 1));
    const std::string answer =
        ExchangeWith(port_, "POST /cgi-bin/isapi_echo.dll?slow HTTP/1.0\r\nContent-Length: " +
                                std::to_string(late.size()) + "\r\n\r\n" + late, 10000);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 500 Error");
    EXPECT_NE(answer.find("Can't get any Response"), std::string::npos);
    EXPECT_TRUE(session.AwaitErrorLog("Warning: ISAPI timed out (1 sec) for Thread ", 1000));
    // The server serves on while the abandoned extension still sleeps.
    EXPECT_EQ(StatusLine(Get("/cgi-bin/isapi_echo.dll?vars")), "HTTP/1.1 200 OK");
    // Its late write is refused.
    for (int i = 0; i < 100 && testsupport::ReadFile(late).empty(); ++i) Sleep(50);
    EXPECT_EQ(testsupport::ReadFile(late), "late write=0\n");
  });
}

// A page's #exec of an extension: the extension is loaded (not started as a program), its path
// after the library is PATH_INFO, and the page gets its body in both modes, an #exec cgi without
// its header block (an #exec cmd keeps a first piece that is no status line).
TEST_F(IsapiTest, APagesExecOfAnExtensionRunsItWithItsPathsInBothModes) {
  File("page.shtml",
       "a[<!--#exec cgi=\"/cgi-bin/isapi_echo.dll/sub/x.txt?paths\" -->]b"
       "[<!--#exec cmd=\"/cgi-bin/isapi_echo.dll paths one\" -->]c\n");
  const std::string lib = root_ + "/cgi-bin/isapi_echo.dll";
  const std::string cgi = "method=GET query=paths info=/sub/x.txt translated=" + root_ +
                          "/sub/x.txt name=/cgi-bin/isapi_echo.dll file=" + lib + "\n";
  const std::string cmd = "Content-Type: text/plain\r\nX-Dropped: 1\r\n\r\nmethod=GET query=paths+one "
                          "info= translated= name=/cgi-bin/isapi_echo.dll file=" + lib + "\n";
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "WaitSSIFin" : "streamed");
    RunServer([&](Session& session) {
      session.Restart([&](shell::Settings& s) {
        Isapi(true)(s);
        s.SSI = 1;
        s.SSIShtml = 1;
        s.WaitSSIFin = wait ? 1 : 0;
      });
      const std::string page = Get("/page.shtml");
      EXPECT_EQ(StatusLine(page), "HTTP/1.1 200 Document follows");
      EXPECT_EQ(BodyOf(page), "a[" + cgi + "]b[" + cmd + "]c\n");
    });
  }
  const std::string trace = testsupport::ReadFile(Path("isapi.log"));
  EXPECT_NE(trace.find("WriteSSIClient called"), std::string::npos) << trace;
  EXPECT_NE(trace.find("WriteSSINPClient called"), std::string::npos) << trace;
}

// With UseISAPI on, an image map URL loads imagemap.dll with the map file as PATH_TRANSLATED and
// the click as the query; the extension's own redirect is the answer.
TEST_F(IsapiTest, AnImageMapURLReachesTheImageMapExtension) {
  std::filesystem::copy_file(testsupport::BinaryDir() + "/imagemap.dll", root_ + "/cgi-bin/imagemap.dll");
  std::filesystem::create_directories(root_ + "/maps");
  testsupport::WriteFile(root_ + "/maps/m.map", "# areas\nrect /inside.html 0,0 20,20\ndefault /outside.html\n");
  testsupport::WriteFile(root_ + "/maps/none.map", "rect /inside.html 0,0 20,20\n");
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Isapi(buffered));
      for (auto [click, target] : {std::pair{"10,20", "/inside.html"}, {"50,50", "/outside.html"}}) {
        const std::string answer = Get("/cgi-bin/imagemap/maps/m.map?" + std::string(click));
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 302 Found") << answer;
        EXPECT_EQ(HeaderOf(answer, "Location"), target);
      }
      EXPECT_EQ(StatusLine(Get("/cgi-bin/imagemap/maps/none.map?50,50")), "HTTP/1.1 500 Image Map Error");
    });
  }
  EXPECT_NE(AccessLog().find("\"GET /cgi-bin/imagemap/maps/m.map?10,20 HTTP/1.0\" 302 "), std::string::npos)
      << AccessLog();
}

TEST_F(IsapiTest, AFilterGetsBothNotificationsAndItsMissingEntriesAnswer) {
  RunServer([&](Session& session) {
    session.Restart(Isapi(true));
    EXPECT_EQ(StatusLine(Get("/cgi-bin/isapi_filter.dll?vars")), "HTTP/1.1 200 OK");
  });
  const std::string trace = testsupport::ReadFile(Path("isapi.log"));
  for (const char* line :
       {"SFGetServerVariable(REQUEST_METHOD) called, returns GET",
        "SFServerSupportFunction(SF_REQ_SEND_RESPONSE_HEADER) called", "AddResponseHeaders called",
        "AllocMem called", "GetHeader(Host:) called", "SetHeader(X-Set:: 1) called",
        "AddHeader(X-Add:: 2) called", "ISAPI Library unloaded"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

}  // namespace
}  // namespace servertest
