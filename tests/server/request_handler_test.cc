// The request handler end to end, through the running server on loopback: a table of bad
// requests, each refused as it must be, on a connection that then serves the next request or,
// for a refusal before the header lines were read, ends, with nothing outside the document root
// ever read; index names, alternative names and the folder redirect; a URL valid in two
// character codes tried in both; the absolute form for a virtual host; the access-log line of
// each request; Japanese pages; links, FIFOs and unreadable files among the documents.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plain_server.h"
#include "platform/win32/os_info.h"
#include "http_answer.h"
#include "raw_peer.h"
#include "sandbox.h"
#include "server_fixture.h"
#include "shell/auth_rows.h"
#include "shell/ip_accs.h"
#include "shell/vhost.h"

namespace servertest {
namespace {

class RequestHandlerTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    root_ = Path("www");
    accessLog_ = Path("access.log");
    fixture_ = [](shell::Settings& s) {
      s.IndexDefault = "index.html, default.htm";
      s.English = 0;
    };
    std::filesystem::create_directories(root_ + "/dir");
    std::filesystem::create_directories(root_ + "/only");
    std::filesystem::create_directories(root_ + "/sub");
    testsupport::WriteFile(root_ + "/hello.txt", "hello\n");
    testsupport::WriteFile(root_ + "/only/default.htm", "default page\n");
    testsupport::WriteFile(root_ + "/old.htm", "old page\n");
    testsupport::WriteFile(root_ + "/sub/index.html", "sub index\n");
    // A sibling of the root whose name begins like the root's: no request may reach it.
    std::filesystem::create_directories(Path("www2"));
    testsupport::WriteFile(Path("www2/secret.txt"), "SECRET\n");
    testsupport::WriteFile(Path("outside.txt"), "SECRET\n");
  }
  std::string Exchange(const std::string& request) { return ExchangeWith(port_, request); }
};

// A refusal given before the request's header lines were read (its request line, a path refused
// before them) ends the connection, as does one of a header block that frames its body in a way
// the server does not take; the others leave the connection to serve the next request.
TEST_F(RequestHandlerTest, BadRequestsGetTheirRefusalAndEarlyOnesEndTheConnection) {
  struct Case {
    std::string request;  // sent with "Connection: keep-alive" and a Host added when it ends "\r\n"
    std::string status;   // the status line
    std::string message;  // a text of the page
    bool closes;          // the answer ends the connection
  };
  const std::string longUrl = "/" + std::string(2000, 'a');
  const std::vector<Case> cases = {
      {"GET /a/../../outside.txt HTTP/1.1\r\n", "HTTP/1.1 403 Forbidden", "Forbidden - Path includes \"..\"", true},
      {"GET /%2e%2e/outside.txt HTTP/1.1\r\n", "HTTP/1.1 403 Forbidden", "Path includes \"..\"", true},
      {"GET /..%2foutside.txt HTTP/1.1\r\n", "HTTP/1.1 403 Forbidden", "Path includes \"..\"", true},
      {"GET /..%5coutside.txt HTTP/1.1\r\n", "HTTP/1.1 403 Forbidden", "Path includes \"..\"", true},
      {"GET /con HTTP/1.1\r\n", "HTTP/1.1 400 Bad Request", "Path includes device name(s)", true},
      {"GET /dir/nul.txt HTTP/1.1\r\n", "HTTP/1.1 400 Bad Request", "Path includes device name(s)", true},
      {"GET /hello.txt. HTTP/1.1\r\n", "HTTP/1.1 404 Not Found", "Not found - file doesn't exist", false},
      {"GET /a:b HTTP/1.1\r\n", "HTTP/1.1 403 Forbidden", "Server Error: doesn't pass protocol ", true},
      {"GET http://elsewhere/hello.txt HTTP/1.1\r\n", "HTTP/1.1 403 Forbidden", "doesn't pass protocol", true},
      {"GET 2/secret.txt HTTP/1.1\r\n", "HTTP/1.1 400 Invalid", "Invalid Request", true},
      {"GET /hello%00.txt HTTP/1.1\r\n", "HTTP/1.1 200 Document follows", "hello", false},
      {"GET /%0d%0aSet-Cookie%3a%20x=1 HTTP/1.1\r\n", "HTTP/1.1 404 Not Found", "Not found", false},
      {"GET /x%0d%0aSet-Cookie%3a%20x=1/ HTTP/1.1\r\n", "HTTP/1.1 404 Not Found", "Not found", false},
      {"GET /\x95\x5c/hello.txt HTTP/1.1\r\n", "HTTP/1.1 404 Not Found", "Not found", false},
      {"GET " + longUrl + " HTTP/1.1\r\n", "HTTP/1.1 404 Not Found", "Not found", false},
      {std::string(70, 'M') + " / HTTP/1.1\r\n", "HTTP/1.1 400 Invalid", "Invalid Request", true},
      {"POST /hello.txt HTTP/1.1\r\nContent-Length: -1\r\n", "HTTP/1.1 400 Invalid", "Invalid Request", true},
      {"POST /hello.txt HTTP/1.1\r\nContent-Length: 99999999999x\r\n", "HTTP/1.1 400 Invalid", "Invalid Request", true},
      {"POST /hello.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n", "HTTP/1.1 400 Invalid",
       "Invalid Request", true},
      // A chunked body that no one reads ends the connection: nobody knows where it ends.
      {"POST /hello.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 501 Not Implemented", "Could not POST ",
       true},
      {"POST /hello.txt HTTP/1.1\r\nContent-Length: 0\r\n", "HTTP/1.1 501 Not Implemented", "Could not POST ", false},
      {"FROB /hello.txt HTTP/1.1\r\n", "HTTP/1.1 501 Not Implemented", "FROB Not Implemented", false},
      {"get /hello.txt HTTP/1.1\r\n", "HTTP/1.1 501 Not Implemented", "get Not Implemented", false},
  };
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.request.substr(0, 80));
      RawClient client(port_);
      ASSERT_TRUE(client.Send(c.request + "Host: here\r\n\r\n"));
      const std::string answer = ReadAnswer(client);
      EXPECT_EQ(StatusLine(answer), c.status);
      EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
      EXPECT_EQ(answer.find("SECRET"), std::string::npos);
      EXPECT_EQ(answer.find("\r\nSet-Cookie"), std::string::npos);
      if (c.closes) {
        EXPECT_EQ(HeaderOf(answer, "Connection"), "close") << answer;
        ASSERT_TRUE(client.Send("GET /hello.txt HTTP/1.1\r\nHost: here\r\n\r\n"));
        std::string rest;
        EXPECT_TRUE(client.ReadUntilClosed(&rest, 5000));
        EXPECT_EQ(rest, "") << "nothing is served after an answer that ended the connection";
        continue;
      }
      // The same connection serves a document next.
      ASSERT_TRUE(client.Send("GET /hello.txt HTTP/1.1\r\nHost: here\r\n\r\n"));
      const std::string next = ReadAnswer(client);
      EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 Document follows") << next;
      EXPECT_NE(next.find("\r\n\r\nhello\n"), std::string::npos);
    }
    // A header block that never ends, then the peer stops sending.
    {
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /hello.txt HTTP/1.0\r\nHost: here\r\n"));
      client.ShutdownWrite();
      std::string answer;
      EXPECT_TRUE(client.ReadUntilClosed(&answer, 5000));
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 400 Invalid");
      EXPECT_NE(answer.find("Invalid Request -- header not terminated"), std::string::npos) << answer;
    }
    // Version 1.1 without Host.
    const std::string noHost = Exchange("GET /hello.txt HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusLine(noHost), "HTTP/1.1 400 Invalid");
    EXPECT_NE(noHost.find("Invalid Request -- No Host: Header"), std::string::npos);
  });
}

TEST_F(RequestHandlerTest, IndexNamesAlternativesAndTheFolderRedirect) {
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) { s.ExtAliasHTM = 1; }));
    const std::string host = "Host: here:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n";
    // The second index name when the first is missing.
    std::string answer = Exchange("GET /only/ HTTP/1.1\r\n" + host);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows");
    EXPECT_NE(answer.find("default page"), std::string::npos);
    // A folder without '/': redirected, with the port the client used.
    answer = Exchange("GET /sub HTTP/1.1\r\n" + host);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 302 Found");
    EXPECT_EQ(HeaderOf(answer, "Location"), "http://here:" + std::to_string(port_) + "/sub/");
    // .html names the .htm file when ExtAliasHTM is on.
    answer = Exchange("GET /old.html HTTP/1.1\r\n" + host);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows");
    EXPECT_NE(answer.find("old page"), std::string::npos);
    // A folder with no index file and no listing.
    answer = Exchange("GET /dir/ HTTP/1.1\r\n" + host);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found");

    session.Restart(Plain([](shell::Settings& s) { s.ExtAliasHTM = 0; }));
    answer = Exchange("GET /old.html HTTP/1.1\r\n" + host);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found");
  });
}

// A document is looked at by opening it; names that the open cannot tell apart by itself (a link,
// a file the server may not read) and those it must not keep open (a FIFO) answer as before.
TEST_F(RequestHandlerTest, LinksFifosAndUnreadableFilesAnswerAsBefore) {
  std::filesystem::create_symlink(root_ + "/hello.txt", root_ + "/hello-link.txt");
  std::filesystem::create_directory_symlink(root_ + "/sub", root_ + "/sub-link");
  ASSERT_EQ(mkfifo((root_ + "/pipe.txt").c_str(), 0600), 0);
  testsupport::WriteFile(root_ + "/closed.txt", "closed\n");
  ASSERT_EQ(chmod((root_ + "/closed.txt").c_str(), 0), 0);
  RunServer([&](Session& session) {
    session.Restart(Plain());
    const std::string end = " HTTP/1.1\r\nHost: here\r\nConnection: close\r\n\r\n";
    std::string answer = Exchange("GET /hello-link.txt" + end);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << answer;
    EXPECT_EQ(BodyOf(answer), "hello\n");
    answer = Exchange("GET /sub-link" + end);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 302 Found") << answer;
    answer = Exchange("GET /sub-link/" + end);
    EXPECT_EQ(BodyOf(answer), "sub index\n") << answer;
    EXPECT_EQ(StatusLine(Exchange("GET /pipe.txt" + end)), "HTTP/1.1 404 Not Found");
    // Root reads every file.
    EXPECT_EQ(StatusLine(Exchange("GET /closed.txt" + end)),
              geteuid() == 0 ? "HTTP/1.1 200 Document follows" : "HTTP/1.1 404 Not Found");
  });
}

TEST_F(RequestHandlerTest, AccessLogHasOneCommonLogLinePerRequest) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    Exchange("GET /hello.txt HTTP/1.0\r\n\r\n");
    Exchange("GET /missing.txt?q=1 HTTP/1.0\r\n\r\n");
    Exchange("GET /%0d%0afake HTTP/1.0\r\n\r\n");
    session.Stop();
    const std::string log = testsupport::ReadFile(Path("access.log"));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find('\n', at);
      lines.push_back(log.substr(at, end - at));
      at = end == std::string::npos ? log.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_NE(lines[0].find("127.0.0.1 - - ["), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("] \"GET /hello.txt HTTP/1.0\" 200 6"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"GET /missing.txt?q=1 HTTP/1.0\" 404 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"GET /%0D%0Afake HTTP/1.0\" 404 "), std::string::npos) << lines[2];
  });
}

TEST_F(RequestHandlerTest, JapanesePagesForAJapaneseClient) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    const std::string answer =
        Exchange("GET /missing HTTP/1.0\r\nAccept-Language: ja, en;q=0.5\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found");
    // The page's message in code page 932, also here on a system that is not Japanese.
    EXPECT_NE(answer.find("\x82\xdd\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1"), std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("みつかりません"), std::string::npos) << "no UTF-8 on the wire";
    session.Restart(Plain([](shell::Settings& s) { s.English = 1; }));
    const std::string english =
        Exchange("GET /missing HTTP/1.0\r\nAccept-Language: ja\r\n\r\n");
    EXPECT_NE(english.find("Not found - file doesn't exist or is read protected"), std::string::npos);
  });
}

TEST_F(RequestHandlerTest, AUrlValidInTwoCodesIsTriedInBoth) {
  win32::SetJapaneseSystemForTest(true);
  // The bytes B0 A1 read as EUC-JP are the character U+4E9C; as Shift_JIS they are two
  // half-width katakana. The file has the EUC-JP reading's name (on disk in UTF-8).
  testsupport::WriteFile(root_ + "/\xe4\xba\x9c.txt", "found by the second reading\n");
  RunServer([&](Session& session) {
    session.Restart(Plain());
    const std::string answer = Exchange("GET /%B0%A1.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << answer;
    EXPECT_NE(answer.find("found by the second reading"), std::string::npos);
    // The UTF-8 form of the same name is found at once.
    const std::string utf8 = Exchange("GET /%E4%BA%9C.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusLine(utf8), "HTTP/1.1 200 Document follows") << utf8;
  });
}

// On a Japanese system a URL is also read as UTF-8, but never in an over-long or surrogate
// spelling: C0 AE is no '.', and every reading of it names no file.
TEST_F(RequestHandlerTest, AnOverLongUtf8DotIsNoDot) {
  win32::SetJapaneseSystemForTest(true);
  testsupport::WriteFile(root_ + "/index.html", "the index\n");
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const char* url : {"/index%c0%aehtml", "/index%e0%80%aehtml", "/sub%c0%afindex.html"}) {
      const std::string answer = Exchange(std::string("GET ") + url + " HTTP/1.0\r\n\r\n");
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found") << url << "\n" << answer;
      EXPECT_EQ(answer.find("index\n"), std::string::npos) << url;
    }
    EXPECT_EQ(StatusLine(Exchange("GET /index%2ehtml HTTP/1.0\r\n\r\n")), "HTTP/1.1 200 Document follows");
  });
}

TEST_F(RequestHandlerTest, AbsoluteFormNamesAVirtualHost) {
  const std::string other = Path("other");
  std::filesystem::create_directories(other);
  testsupport::WriteFile(other + "/p.txt", "virtual page\n");
  RunServer([&](Session& session) {
    session.Restart(Plain([&](shell::Settings& s) {
      s.UseVirtualHost = 1;
      // Each virtual host listens on its own port: the store's default one would take port 80.
      s.VirtualHosts.clear();
      s.VirtualHosts.push_back(std::make_unique<shell::VHost>("*", "*.*.*.*", port_, root_, 1));
      s.VirtualHosts.push_back(std::make_unique<shell::VHost>("vhost.test", "*.*.*.*", port_, other, 1));
      s.VirtualHostCount = 2;
    }));
    std::string answer = Exchange("GET http://vhost.test/p.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << answer;
    EXPECT_NE(answer.find("virtual page"), std::string::npos);
    answer = Exchange("GET http://vhost.test/p.txt HTTP/1.0\r\nHost: vhost.test\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden");
    answer = Exchange("GET http://vhost.test/p.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden");
  });
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

std::string Base64(const std::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

class AccessTest : public RequestHandlerTest {
 protected:
  void SetUp() override {
    RequestHandlerTest::SetUp();
    std::filesystem::create_directories(root_ + "/a");
    std::filesystem::create_directories(root_ + "/lan");
    testsupport::WriteFile(root_ + "/a/b.txt", "realm page\n");
    testsupport::WriteFile(root_ + "/lan/x.txt", "lan page\n");
  }
  std::function<void(shell::Settings&)> Guarded() {
    return Plain([](shell::Settings& s) {
      s.IPACL = 1;
      s.IPRules.clear();
      auto rule = std::make_unique<shell::IPAccs>();
      rule->Valid = 1;
      rule->Path = "/lan";
      rule->AllowIP = "10.*.*.*";
      s.IPRules.push_back(std::move(rule));
      s.ACLCount = 1;
      s.ACL = 1;
      s.PasswdRows = {shell::UserRow("alice", shell::HashPassword("secret")),
                      shell::UserRow("bob", shell::HashPassword("other"))};
      s.PasswdCount = 2;
      s.GroupRows = {shell::GroupRow("staff", {"alice"})};
      s.GroupCount = 1;
      s.HTPasswdRows = {shell::RealmRow(false, "Staff", "/a", {"staff"})};
      s.HTPasswdCount = 1;
    });
  }
  std::string Get(const std::string& url, const std::string& user = "") {
    std::string request = "GET " + url + " HTTP/1.0\r\n";
    if (!user.empty()) request += "Authorization: Basic " + Base64(user) + "\r\n";
    return Exchange(request + "\r\n");
  }
};

TEST_F(AccessTest, IpRulesAndRealmsCoverEverySpellingOfAPath) {
  RunServer([&](Session& session) {
    session.Restart(Guarded());
    const std::string refused = Get("/lan/x.txt");
    EXPECT_EQ(StatusLine(refused), "HTTP/1.1 403 Forbidden");
    EXPECT_NE(refused.find("Your access to the document not allowed"), std::string::npos);
    EXPECT_EQ(StatusLine(Get("//lan/./x.txt")), "HTTP/1.1 403 Forbidden");

    const std::string challenge = Get("/a/b.txt");
    EXPECT_EQ(StatusLine(challenge), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(HeaderOf(challenge, "WWW-Authenticate"), "Basic realm=\"Staff\"");
    EXPECT_NE(challenge.find("Authorization required."), std::string::npos);
    for (const char* spelling : {"/a//b.txt", "/a/./b.txt", "/%61/b.txt", "//a/b.txt", "/x/../a/b.txt"}) {
      EXPECT_EQ(StatusLine(Get(spelling)), "HTTP/1.1 401 Unauthorized") << spelling;
    }
    EXPECT_EQ(StatusLine(Get("/a/b.txt", "alice:secret")), "HTTP/1.1 200 Document follows");
    EXPECT_EQ(StatusLine(Get("/a/./b.txt", "alice:secret")), "HTTP/1.1 200 Document follows");
    EXPECT_EQ(StatusLine(Get("/a/b.txt", "alice:wrong")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(StatusLine(Get("/a/b.txt", "bob:other")), "HTTP/1.1 401 Unauthorized") << "not in the group";
    EXPECT_EQ(StatusLine(Get("/hello.txt")), "HTTP/1.1 200 Document follows") << "outside every realm";
    session.Stop();
    EXPECT_NE(testsupport::ReadFile(Path("access.log")).find("127.0.0.1 - alice ["), std::string::npos);
  });
}

TEST_F(AccessTest, TheBusyLimitRefusesTheDownloadOverTheLimit) {
  testsupport::WriteFile(root_ + "/big.zip", std::string(32 << 20, 'z'));
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.SimultaneousControl = 1;
      s.SimultaneousFile = 0;
      s.SimultaneousMax = 1;
      s.SimultaneousExtension = "zip";
      s.SimultaneousMinSize = 0;
    }));
    // The first download stalls: its client reads nothing.
    RawClient first(port_);
    ASSERT_TRUE(first.Send("GET /big.zip HTTP/1.0\r\n\r\n"));
    EXPECT_FALSE(first.Receive(1, 5000).empty());
    const std::string second = Get("/big.zip");
    EXPECT_EQ(StatusLine(second), "HTTP/1.1 503 Server busy");
    EXPECT_NE(second.find("Server busy - The server is too busy"), std::string::npos);
    EXPECT_EQ(StatusLine(Get("/hello.txt")), "HTTP/1.1 200 Document follows") << "other kinds are not limited";
  });
}

TEST_F(RequestHandlerTest, VariantsFollowTheAcceptHeaders) {
  testsupport::WriteFile(root_ + "/page.html.en", "english\n");
  testsupport::WriteFile(root_ + "/page.html.ja", "japanese\n");
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.NegotiationUse = 1;
      s.NegotiationPaths = {"/"};
      s.NegotiationPathFlags = {15};
      s.NegotiationPathCount = 1;
    }));
    std::string answer = Exchange("GET /page.html HTTP/1.0\r\nAccept-Language: ja, en;q=0.5\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << answer;
    EXPECT_NE(answer.find("\r\n\r\njapanese\n"), std::string::npos);
    EXPECT_EQ(HeaderOf(answer, "Content-Language"), "ja");
    EXPECT_EQ(HeaderOf(answer, "Content-Location"), "/page.html.ja");
    EXPECT_NE(HeaderOf(answer, "Vary").find("Accept-Language"), std::string::npos);
    answer = Exchange("GET /page.html HTTP/1.0\r\nAccept-Language: en, ja;q=0.2\r\n\r\n");
    EXPECT_NE(answer.find("\r\n\r\nenglish\n"), std::string::npos) << answer;
    // No Accept-Language: the default language.
    answer = Exchange("GET /page.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(answer.find("\r\n\r\njapanese\n"), std::string::npos) << answer;
  });
}

}  // namespace
}  // namespace servertest
