// Pages with includes: quoted values, time and size formats alone; then one page that holds
// every directive, through the running server, against a golden text (dates matched by
// pattern) with English and Japanese error texts, nested includes that start again with the
// default formats, the bound on nesting, HEAD (nothing sent, the directives run), chunked
// framing, escaped request values, pages rewritten while they are sent; and the programs a page
// runs (#exec cmd through the shell, #exec cgi and an included Perl script as programs) in both
// WaitSSIFin modes, HEAD running them, no temporary file left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "dynamic/ssi_directives.h"
#include "dynamic/ssi_exec_command.h"
#include "dynamic/ssi_page.h"
#include "http_answer.h"
#include "page_fixture.h"
#include "platform/win32/text_cp932.h"
#include "raw_peer.h"

namespace servertest {
namespace {

TEST(SsiDirectives, QuotedValuesEndAtTheLastSameQuoteBeforeTheEnd) {
  struct Case {
    const char* directive;
    std::size_t from;
    const char* value;  // null: none
  } cases[] = {
      {"<!--#include virtual=\"/a.html\" -->", 0, "/a.html"},
      {"<!--#include file='b.html' -->", 0, "b.html"},
      {"<!--#config timefmt=\"say \"%c\"\" -->", 0, "say \"%c\""},
      {"<!--#config errmsg=\"a\" x=\"b\" -->", 0, "a\" x=\"b"},
      {"<!--#include virtual=\"/c.html\"", 0, "/c.html"},
      {"<!--#include virtual=\"open -->", 0, nullptr},
      {"<!--#include virtual=/bare -->", 0, nullptr},
      {"<!--#echo var=\"x\" --> \"y\"", 0, "x"},
  };
  for (const Case& c : cases) {
    const std::optional<dynamic::QuotedValue> v = dynamic::GetQuotedValue(c.directive, c.from);
    if (c.value == nullptr) {
      EXPECT_FALSE(v.has_value()) << c.directive;
      continue;
    }
    ASSERT_TRUE(v.has_value()) << c.directive;
    EXPECT_EQ(std::string(c.directive).substr(v->begin, v->end - v->begin), c.value) << c.directive;
  }
}

TEST(SsiDirectives, TimeAndSizeFormats) {
  ScopedTimeZone zone("JST-9");
  EXPECT_EQ(dynamic::ExpandTimeFormat("%D %T%n%e%h%t%r"),
            "%m/%d/%y %H:%M:%S\n %d%b\t%l:%M:%S %p");
  const std::int64_t t = 1000000000;  // 2001-09-09 01:46:40 GMT, a Sunday
  EXPECT_EQ(dynamic::FormatSsiTime("%c", t, false), "Sun Sep  9 10:46:40 2001");
  EXPECT_EQ(dynamic::FormatSsiTime("%c", t, true), "Sun Sep  9 01:46:40 2001");
  EXPECT_EQ(dynamic::FormatSsiTime(dynamic::ExpandTimeFormat("%D %T %j"), t, true), "09/09/01 01:46:40 252");
  struct Size {
    std::uint32_t bytes;
    const char* format;
    const char* text;
  } sizes[] = {
      {0, "abbrev", "0K"},          {499, "abbrev", "0K"},          {500, "abbrev", "1K"},
      {1500, "abbrev", "2K"},       {10000000, "abbrev", "10000K"}, {10000001, "abbrev", "10M"},
      {10500000, "abbrev", "11M"},  {1500, "bytes", "1500"},
      {1500, "kb", "[E: illegal sizefmt \"kb\"]"},
  };
  for (const Size& s : sizes) EXPECT_EQ(dynamic::FormatSsiSize(s.bytes, s.format, "E: "), s.text) << s.bytes;
  EXPECT_TRUE(dynamic::IsRootIndex("/INDEX.shtml"));
  EXPECT_TRUE(dynamic::IsRootIndex("/index."));
  EXPECT_FALSE(dynamic::IsRootIndex("/sub/index.html"));
  EXPECT_FALSE(dynamic::IsRootIndex("/index"));
}

TEST(SsiExecCommand, UrlWorkFolderQueryAndPathInfoOfACommand) {
  EXPECT_EQ(dynamic::SsiCommandUrl("  run.cgi?a b", "/docs/page.shtml"), "/docs/run.cgi");
  EXPECT_EQ(dynamic::SsiCommandUrl("/cgi-bin/x.cgi arg", "/docs/page.shtml"), "/cgi-bin/x.cgi");
  EXPECT_EQ(dynamic::SsiCommandUrl("x.cgi", "page.shtml"), "/x.cgi");

  const dynamic::UrlToFile fileOf = [](std::string_view url) { return "/srv" + std::string(url); };
  struct Folder {
    const char* command;
    const char* folder;
    const char* after;
  } folders[] = {
      {"x.cgi a", "/www/docs", "x.cgi a"},
      {"/cgi-bin/x.cgi?a/b", "/srv/cgi-bin", "x.cgi?a/b"},
      {"sub/x.cgi", "/www/docs/sub", "x.cgi"},
      {"../x.cgi", "/www", "/www/x.cgi"},
      {"../../up/x.cgi 1", "/up", "/up/x.cgi 1"},
  };
  for (const Folder& f : folders) {
    std::string command = f.command;
    EXPECT_EQ(dynamic::SsiCgiWorkFolder(command, "/www/docs", "/root", fileOf), f.folder) << f.command;
    EXPECT_EQ(command, f.after) << f.command;
  }

  struct Query {
    const char* command;
    const char* after;
    const char* query;  // null: none
  } queries[] = {
      {"x.cgi?one+two", "x.cgi one two", "one+two"},
      {"x.cgi?a=1+2", "x.cgi", "a=1+2"},
      {"x.cgi", "x.cgi", nullptr},
  };
  for (const Query& q : queries) {
    std::string command = q.command;
    const std::optional<std::string> query = dynamic::SsiQueryToArgs(command);
    EXPECT_EQ(command, q.after) << q.command;
    EXPECT_EQ(query.value_or("<none>"), q.query ? q.query : "<none>") << q.command;
  }

  std::string command = "/x/ext.dll/more/path?q=1";
  dynamic::DllPathInfo info = dynamic::SsiDllPathInfo(command, fileOf);
  EXPECT_EQ(command, "/x/ext.dll?q=1");
  EXPECT_EQ(info.pathInfo, "/more/path");
  EXPECT_EQ(info.pathTranslated, "/srv/more/path");
  command = "/x/ext.dll";
  info = dynamic::SsiDllPathInfo(command, fileOf);
  EXPECT_EQ(command, "/x/ext.dll");
  EXPECT_TRUE(info.pathInfo.empty() && info.pathTranslated.empty());
}

// ---- Pages through the running server -----------------------------------------------------------

// The page with every directive but the programs', one per line.
const char kPage[] =
    "<html>text before <!-- a comment --> and after\n"
    "two <!--#echo var=\"DOCUMENT_NAME\" --> and <!--#echo var=\"DOCUMENT_URI\" --> here\n"
    "<!--#echo var=\"SERVER_SOFTWARE\" -->|<!--#echo var=\"GATEWAY_INTERFACE\" -->|"
    "<!--#echo var=\"SERVER_PROTOCOL\" -->|<!--#echo var=\"REQUEST_METHOD\" -->\n"
    "q=<!--#echo var=\"QUERY_STRING\" --> ua=<!--#echo var=\"HTTP_USER_AGENT\" --> "
    "none=<!--#echo var=\"HTTP_X_NONE\" -->.\n"
    "<!--#echo unknown --> <!--#set var=\"x\" value=\"y\" --> <!--#frob -->\n"
    "local <!--#echo var=\"DATE_LOCAL\" --> modified <!--#echo var=\"LAST_MODIFIED\" -->\n"
    "<!--#config timefmt=\"%D %T\" -->gmt <!--#echo var=\"DATE_GMT\" --> "
    "file <!--#flastmod file=\"part.html\" -->\n"
    "<!--#fsize file=\"big.bin\" --> <!--#config sizefmt=\"bytes\" --><!--#fsize virtual=\"/big.bin\" -->"
    " <!--#config sizefmt=\"huge\" --><!--#fsize file=\"big.bin\" -->\n"
    "[<!--#include file=\"part.html\" -->]\n"
    "[<!--#include virtual=\"/sub/part.html\" -->]\n"
    "<!--#include file=\"missing.html\" -->\n"
    "<!--#config errmsg=\"OOPS: \" --><!--#flastmod virtual=\"/nothing\" -->\n"
    "<!--#exec cmd=\"echo ran\" --><!--#exec cgi=\"/cgi-bin/x.cgi\" --><!--#include virtual=\"/code.pl\" -->\n"
    "<!--#exec cmd=\"ls @ROOT@/sub; echo \\\"$DOCUMENT_NAME $REQUEST_METHOD\\\"\" -->"
    "<!--#exec cgi=\"/cgi-bin/args.cgi?one+two\" --> q=<!--#echo var=\"QUERY_STRING\" -->\n"
    "unclosed <!--#echo var=\"SERVER_PORT\"\n"
    "</html>\n";

// What the page gives (a regular expression: dates and the port by pattern).
std::string Golden(const std::string& fileNotFound, const std::string& location) {
  const std::string c = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})";
  const std::string dt = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)";
  return "<html>text before <!-- a comment --> and after\n"
         "two page\\.shtml and /page\\.shtml here\n"
         "VondrelWeb/1\\.42m\\|CGI/1\\.1\\|HTTP/1\\.1\\|GET\n"
         "q=a=1&amp;b=&lt;i&gt; ua=&lt;script&gt;x none=\\.\n"
         "<!--#echo unknown -->  <!--#frob -->\n"
         "local " + c + " modified Sun Sep  9 10:46:40 2001\n"
         "gmt " + dt + " file 09/09/01 10:46:40\n"
         "2K 1500 \\[an error occurred while processing this directive: illegal sizefmt \"huge\"\\]\n"
         "\\[part " + c + " 2K sub\\]\n"
         "\\[sub part\\]\n"
         "\\[" + fileNotFound + "\\]\n"
         "\\[OOPS: file not found\\]\n"
         // The programs' output: a cgi's header block dropped (its Location a link when the
         // output is read whole), the query's words as arguments, the page's query replaced.
         "ran\n" + location + "cgi body\nperl says hi\n\n"
         "inner\\.html\npart\\.html\npage\\.shtml GET\n"
         "one,two,one\\+two q=one\\+two\n"
         // A directive without its end runs to the end of its line, line feed included.
         "unclosed \\d+</html>\n";
}

class SsiPageTest : public DynamicPageTest {
 protected:
  void SetUp() override {
    DynamicPageTest::SetUp();
    std::filesystem::create_directories(root_ + "/sub");
    std::string page = kPage;
    page.replace(page.find("@ROOT@"), 6, root_);
    File("page.shtml", page);
    // An included page starts again with "%c" and "abbrev".
    File("part.html", "part <!--#echo var=\"LAST_MODIFIED\" --> <!--#fsize file=\"big.bin\" --> "
                      "<!--#include virtual=\"/sub/inner.html\" -->");
    File("sub/part.html", "sub part");
    File("sub/inner.html", "sub");
    File("big.bin", std::string(1500, 'b'));
    File("code.pl", "print \"Content-Type: text/html\\n\\nperl says hi\\n\";\n");
    std::filesystem::create_directories(root_ + "/cgi-bin");
    // Only a Location line becomes a link, and a blank line with its CR ends the header block.
    Script("cgi-bin/x.cgi",
           "printf 'Content-Type: text/plain\\r\\nX-Location: /not\\r\\nLocation: /there\\r\\n\\r\\ncgi body\\n'\n");
    Script("cgi-bin/args.cgi", "printf 'Content-Type: text/plain\\n\\n%s,%s,%s' \"$1\" \"$2\" \"$QUERY_STRING\"\n");
    StartProgramTest();
    File("self.shtml", "x<!--#include file=\"self.shtml\" -->");
  }
  void TearDown() override {
    EndProgramTest();
    DynamicPageTest::TearDown();
  }
  // A shell script, run by its own "#!" line.
  void Script(const std::string& name, const std::string& body) {
    File(name, "#!/bin/sh\n" + body);
    chmod((root_ + "/" + name).c_str(), 0755);
  }
  // Pages ending in .shtml are processed; Japanese pages for the clients that ask for them.
  // Programs: .cgi and .sh run themselves, .pl through perl, a command without an extension
  // ("exe") as it stands.
  std::function<void(shell::Settings&)> Includes(bool waitForPrograms = false,
                                                 std::function<void(shell::Settings&)> more = nullptr) {
    return Plain([this, waitForPrograms, more](shell::Settings& s) {
      s.SSI = 1;
      s.SSIShtml = 1;
      s.English = 0;
      ProgramSettings(s, root_);
      s.WaitSSIFin = waitForPrograms ? 1 : 0;
      s.WaitCGIFin = 0;
      if (more) more(s);
    });
  }
  std::string Get(const std::string& request) { return ExchangeWith(port_, request); }
};

TEST_F(SsiPageTest, EveryDirectiveGivesTheGoldenPageInEnglishAndJapaneseInBothModes) {
  RunServer([&](Session& session) {
    for (const bool wait : {false, true}) {
      SCOPED_TRACE(wait ? "WaitSSIFin on" : "WaitSSIFin off");
      session.Restart(Includes(wait));
      const std::string request =
          "GET /page.shtml?a=1&b=<i> HTTP/1.1\r\nHost: h\r\nConnection: close\r\n"
          "User-Agent: <script>x\r\n";
      const std::string english = BodyOf(Get(request + "\r\n"));
      const std::string location = wait ? "<A HREF=\"/there\">/there</A>" : "";
      EXPECT_TRUE(std::regex_match(
          english,
          std::regex(Golden("an error occurred while processing this directive: file not found", location))))
          << english;
      const std::string japanese = BodyOf(Get(request + "Accept-Language: ja\r\n\r\n"));
      const std::string notFound = cp932::Utf8ToCp932("ここのSSIを実行した時にエラーが起きました: ファイルがみつかりません]");
      EXPECT_NE(japanese.find("[" + notFound + "\n"), std::string::npos) << japanese;
      EXPECT_NE(japanese.find("\nran\n" + location + "cgi body\nperl says hi\n"), std::string::npos) << japanese;
      EXPECT_EQ(english.find("print"), std::string::npos) << "a script is never sent as text";
    }
  });
}

TEST_F(SsiPageTest, HeadRunsTheProgramsAndAQueryNeverBecomesShellText) {
  File("run.shtml", "<!--#exec cmd=\"echo q=$QUERY_STRING\" --><!--#exec cmd=\"touch ran-cmd\" -->"
                    "<!--#exec cgi=\"touch.cgi\" --><!--#exec cgi=\"notes.txt\" -->.\n");
  Script("touch.cgi", "printf 'Content-Type: text/plain\\n\\n'; touch ran-cgi; echo 'touch complains' >&2\n");
  File("notes.txt", "no program\n");
  RunServer([&](Session& session) {
    for (const bool wait : {false, true}) {
      SCOPED_TRACE(wait ? "WaitSSIFin on" : "WaitSSIFin off");
      session.Restart(Includes(wait, [](shell::Settings& s) { s.SingleCGI = 1; }));
      std::filesystem::remove(root_ + "/ran-cmd");
      std::filesystem::remove(root_ + "/ran-cgi");
      const std::string head = Get("HEAD /run.shtml?a;touch+PWN HTTP/1.0\r\n\r\n");
      EXPECT_EQ(BodyOf(head), "") << head;
      EXPECT_TRUE(std::filesystem::exists(root_ + "/ran-cmd")) << "HEAD ran the command";
      EXPECT_TRUE(std::filesystem::exists(root_ + "/ran-cgi")) << "HEAD ran the program";
      // A file that no association runs is no program; the query's text stays text.
      EXPECT_EQ(BodyOf(Get("GET /run.shtml?a;touch+PWN HTTP/1.0\r\n\r\n")), "q=a;touch+PWN\n.\n");
      EXPECT_FALSE(std::filesystem::exists(root_ + "/PWN"));
      // A program's standard error goes to the error log, never into the page.
      EXPECT_TRUE(session.AwaitErrorLog("touch.cgi\" for 127.0.0.1: touch complains\r\n", 5000))
          << session.ErrorLog();
    }
    // With CGI switched off no page runs anything.
    session.Restart(Includes(false, [](shell::Settings& s) { s.CgiOn = 0; }));
    std::filesystem::remove(root_ + "/ran-cmd");
    EXPECT_EQ(BodyOf(Get("GET /run.shtml HTTP/1.0\r\n\r\n")), ".\n");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/ran-cmd"));
  });
}

TEST_F(SsiPageTest, KeptAliveOneOneIsChunkedHeadSendsNothingAndNestingIsBounded) {
  RunServer([&](Session& session) {
    session.Restart(Includes());
    RawClient client(port_);
    ASSERT_TRUE(client.Send("HEAD /self.shtml HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string head = ReadHeader(client);
    EXPECT_EQ(HeaderOf(head, "Transfer-Encoding"), "chunked");
    ASSERT_TRUE(client.Send("GET /self.shtml HTTP/1.1\r\nHost: h\r\n\r\n"));
    std::string answer = ReadHeader(client);
    while (answer.find("\r\n0\r\n\r\n") == std::string::npos) {
      const std::string more = client.Receive(1, 5000);
      if (more.empty()) break;
      answer += more;
    }
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << "HEAD sent no body";
    EXPECT_EQ(Unchunked(BodyOf(answer)),
              std::string(dynamic::kIncludeDepthMax, 'x') +
                  "[an error occurred while processing this directive: includes nested too deeply]");
    session.Stop();
    const std::string log = AccessLog();
    // HEAD counts what the page would have produced.
    const std::string produced = std::to_string(Unchunked(BodyOf(answer)).size());
    EXPECT_NE(log.find("\"HEAD /self.shtml HTTP/1.1\" 200 " + produced + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /self.shtml HTTP/1.1\" 200 " + produced + "\r\n"), std::string::npos) << log;
  });
}

TEST_F(SsiPageTest, PagesRewrittenWhileTheyAreSentNeverBreakTheServer) {
  // The page and the page it includes are rewritten, cut short and grown again all the time.
  const std::string churn = Path("www/churn.shtml");
  const std::string part = Path("www/churn.html");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; !done; ++round) {
      const std::string line = "<!--#include file=\"churn.html\" --> <!--#fsize file=\"churn.html\" -->\n";
      testsupport::WriteFile(churn, round % 3 == 0 ? "" : std::string(static_cast<std::size_t>(round % 50), 'p') + line);
      testsupport::WriteFile(part, std::string(static_cast<std::size_t>(round % 5000), 'q'));
      std::filesystem::resize_file(part, static_cast<std::uintmax_t>(round % 7));
    }
  });
  RunServer([&](Session& session) {
    session.Restart(Includes());
    for (int i = 0; i < 60; ++i) {
      const std::string answer = Get("GET /churn.shtml HTTP/1.0\r\n\r\n");
      EXPECT_TRUE(answer.rfind("HTTP/1.1 ", 0) == 0) << answer.substr(0, 100);
    }
    done = true;
    writer.join();
    EXPECT_EQ(StatusLine(Get("GET /page.shtml HTTP/1.0\r\n\r\n")), "HTTP/1.1 200 Document follows");
  });
}

}  // namespace
}  // namespace servertest
