// Folder listings: the rows (sizes, links, padding, escaping, local time) and their order alone,
// then whole listings through the running server on loopback: the exact page of a folder, its
// order and Reverse, the parent line, the aliases, CGI aliases and user folders as rows (each
// once), the refusals (Browsable, ACLOnly) in English and in code page 932, the head by client
// version (chunked or closed), HEAD, pieces of a small page buffer, the access log's count, and
// names that must not break their links or the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dynamic/directory_index.h"
#include "dynamic/index_rows.h"
#include "http_answer.h"
#include "page_fixture.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/time_zone.h"
#include "raw_peer.h"
#include "shell/auth_rows.h"

namespace servertest {
namespace {

// 2001-09-09 01:46:40 UTC: 10:46:40 in JST-9, the zone of every test here.
constexpr char kShownTime[] = "2001/09/09 10:46:40\n";

WIN32_FIND_DATA Entry(const char* name, std::uint64_t size, bool folder = false) {
  WIN32_FIND_DATA entry{};
  std::snprintf(entry.cFileName, sizeof entry.cFileName, "%s", name);
  entry.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  entry.nFileSizeLow = static_cast<DWORD>(size);
  entry.ftLastWriteTime = win32::FileTimeFromUnix(kDocumentTime);
  return entry;
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

TEST(IndexRows, SizesLinksPaddingAndLocalTime) {
  ScopedTimeZone zone("JST-9");
  struct Case {
    WIN32_FIND_DATA entry;
    std::string key;
    std::string text;
  };
  const std::string t = kShownTime;
  const std::vector<Case> cases = {
      {Entry("sub", 4096, true), "  <A HREF=\"sub/\">sub/</A>" + Blanks(28) + " Directory   " + t,
       " <A HREF=\"sub/\">sub/</A>" + Blanks(28) + " Directory   " + t},
      {Entry("a.txt", 1500), "- <A HREF=\"a.txt\">a.txt</A>" + Blanks(26) + "       2 kB   " + t,
       " <A HREF=\"a.txt\">a.txt</A>" + Blanks(26) + "       2 kB   " + t},
      {Entry("e", 0), "- <A HREF=\"e\">e</A>" + Blanks(30) + "       0 kB   " + t, ""},
      {Entry("e", 1), "- <A HREF=\"e\">e</A>" + Blanks(30) + "       1 kB   " + t, ""},
      {Entry("e", 999), "- <A HREF=\"e\">e</A>" + Blanks(30) + "       1 kB   " + t, ""},
      {Entry("e", 1000), "- <A HREF=\"e\">e</A>" + Blanks(30) + "       2 kB   " + t, ""},
      {Entry("e", 0xFFFFFFFFULL), "- <A HREF=\"e\">e</A>" + Blanks(30) + "  4294968 kB   " + t, ""},
      {Entry("e", 0x100000000ULL), "- <A HREF=\"e\">e</A>" + Blanks(30) + "    4295 MB   " + t, ""},
      // Blanks link as %20; a name of 31 characters or more gets no padding.
      {Entry("b c.txt", 10), "- <A HREF=\"b%20c.txt\">b c.txt</A>" + Blanks(24) + "       1 kB   " + t,
       " <A HREF=\"b%20c.txt\">b c.txt</A>" + Blanks(24) + "       1 kB   " + t},
      {Entry(std::string(31, 'n').c_str(), 0),
       "- <A HREF=\"" + std::string(31, 'n') + "\">" + std::string(31, 'n') + "</A>       0 kB   " + t,
       ""},
      // A name cannot open markup or leave its attribute; its link still names it.
      {Entry("\"><b>x&#?%'", 0),
       "- <A HREF=\"\"><b>x&#?%'\">\"><b>x&#?%'</A>" + Blanks(20) + "       0 kB   " + t,
       " <A HREF=\"%22%3E%3Cb%3Ex%26%23%3F%25%27\">&quot;&gt;&lt;b&gt;x&amp;#?%'</A>" + Blanks(20) +
           "       0 kB   " + t},
      // Both bytes of a Shift_JIS character (the second one '{' here) are percent-encoded in the
      // link only.
      {Entry("\x93\xfa\x96\x7b", 0),
       "- <A HREF=\"\x93\xfa\x96\x7b\">\x93\xfa\x96\x7b</A>" + Blanks(27) + "       0 kB   " + t,
       " <A HREF=\"%93%FA%96%7B\">\x93\xfa\x96\x7b</A>" + Blanks(27) + "       0 kB   " + t},
      // A second byte '\\' would turn into '/' in a browser's URL.
      {Entry("\x95\x5c.txt", 0),
       "- <A HREF=\"\x95\x5c.txt\">\x95\x5c.txt</A>" + Blanks(25) + "       0 kB   " + t,
       " <A HREF=\"%95%5C.txt\">\x95\x5c.txt</A>" + Blanks(25) + "       0 kB   " + t},
  };
  for (const Case& c : cases) {
    const dynamic::IndexRow row = dynamic::FormatIndexRow(c.entry);
    EXPECT_EQ(row.key, c.key) << c.entry.cFileName;
    if (!c.text.empty()) {
      EXPECT_EQ(row.text, c.text) << c.entry.cFileName;
    }
  }
  // The name given for an alias's row replaces the entry's own.
  EXPECT_EQ(dynamic::FormatIndexRow(Entry("cgi", 0, true), "cgi-bin").text,
            " <A HREF=\"cgi-bin/\">cgi-bin/</A>" + Blanks(24) + " Directory   " + t);
}

TEST(IndexRows, FoldersFirstThenFilesByLinkAndReversed) {
  ScopedTimeZone zone("JST-9");
  std::vector<dynamic::IndexRow> rows = {
      dynamic::FormatIndexRow(Entry("b.txt", 1)), dynamic::FormatIndexRow(Entry("Z", 1, true)),
      dynamic::FormatIndexRow(Entry("B.txt", 1)), dynamic::FormatIndexRow(Entry("a", 1, true))};
  auto names = [&] {
    std::string order;
    for (const dynamic::IndexRow& row : rows) {
      const std::size_t at = row.key.find('>') + 1;
      order += row.key.substr(at, row.key.find('<', at) - at) + " ";
    }
    return order;
  };
  std::sort(rows.begin(), rows.end(), dynamic::CompareRows);
  EXPECT_EQ(names(), "Z/ a/ B.txt b.txt ") << "byte order: upper case before lower case";
  std::sort(rows.begin(), rows.end(), dynamic::CompareRowsReverse);
  EXPECT_EQ(names(), "b.txt B.txt a/ Z/ ");
  EXPECT_TRUE(dynamic::SameIgnoringCase("Docs", "dOCS"));
  EXPECT_FALSE(dynamic::SameIgnoringCase("ab", "abc"));
  // On a Japanese system the second byte of a character is never a letter ("\x83\x41" is not
  // "\x83\x61"); elsewhere every byte is a character.
  if (cp932::AnsiIsCp932()) {
    EXPECT_FALSE(dynamic::SameIgnoringCase("\x83\x41", "\x83\x61"));
  }
}

// ---- Whole listings through the running server -------------------------------------------------

std::string MaskedHead(const std::string& answer) {
  std::string head = answer.substr(0, answer.find("\r\n\r\n") + 4);
  const std::size_t at = head.find("\r\nDate: ");
  if (at != std::string::npos) head.replace(at + 8, head.find("\r\n", at + 8) - at - 8, "<date>");
  return head;
}

std::string Iconv932(const std::string& utf8) {
  std::string out;
  FILE* pipe = popen(("printf '%s' '" + utf8 + "' | iconv -f UTF-8 -t CP932").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class DirectoryIndexTest : public DynamicPageTest {
 protected:
  void SetUp() override {
    DynamicPageTest::SetUp();
    std::filesystem::create_directories(root_ + "/sub");
    File("a.txt", std::string(1500, 'a'));
    File("b c.txt", "");
    File(".hidden", "");
    File("sub/inner.txt", "inner");
    SetDocumentTime(root_ + "/sub");
  }
  // Listings on, sorted, no marker file needed, no user folders, no footer, the English texts.
  std::function<void(shell::Settings&)> Listing(std::function<void(shell::Settings&)> more = nullptr) {
    return Plain([more](shell::Settings& s) {
      s.Index = 1;
      s.Browsable = 0;
      s.Sort = 1;
      s.Reverse = 0;
      s.SubHome = 0;
      s.ShowServer = 0;
      s.IndexTitle_E = "Index of %s";
      s.IndexParent_E = "Parent Directory";
      if (more) more(s);
    });
  }
  std::string Get(const std::string& url, const std::string& headers = "") {
    return ExchangeWith(port_, "GET " + url + " HTTP/1.0\r\n" + headers + "\r\n");
  }
};

std::string Row(const std::string& link, const std::string& shown, std::size_t pad,
                const std::string& size) {
  return " <A HREF=\"" + link + "\">" + shown + "</A>" + Blanks(pad) + size + kShownTime;
}
const std::string kDirectory = " Directory   ";
const char kPageStart[] = "<HTML><HEAD><TITLE>Index of /</TITLE></HEAD>\r\n<BODY><H1>Index of /</H1>\r\n"
                          "<HR>\r\n<HR>\r\n<PRE>\n\n\n";
const char kPageEnd[] = "</PRE>\n<p>\n</BODY></HTML>";

TEST_F(DirectoryIndexTest, RootListingInOrderAndReversedWithoutParentLine) {
  const std::string sub = Row("sub/", "sub/", 28, kDirectory);
  const std::string a = Row("a.txt", "a.txt", 26, "       2 kB   ");
  const std::string bc = Row("b%20c.txt", "b c.txt", 24, "       0 kB   ");
  RunServer([&](Session& session) {
    session.Restart(Listing());
    const std::string answer = Get("/");
    EXPECT_EQ(MaskedHead(answer),
              "HTTP/1.1 200 Document follows\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\n"
              "Date: <date>\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(BodyOf(answer), kPageStart + sub + a + bc + kPageEnd);
    // The log counts the page's beginning, which goes out before the rows are sent.
    EXPECT_NE(AccessLog().find("\"GET / HTTP/1.0\" 200 " + std::to_string(std::strlen(kPageStart)) +
                               "\r\n"),
              std::string::npos)
        << AccessLog();

    session.Restart(Listing([](shell::Settings& s) { s.Reverse = 1; }));
    EXPECT_EQ(BodyOf(Get("/")), kPageStart + bc + a + sub + kPageEnd);
    // Unsorted: as the folder reads (by name).
    session.Restart(Listing([](shell::Settings& s) { s.Sort = 0; }));
    EXPECT_EQ(BodyOf(Get("/")), kPageStart + a + bc + sub + kPageEnd);
  });
}

TEST_F(DirectoryIndexTest, SubfolderHasParentLineTitleAndServerFooter) {
  RunServer([&](Session& session) {
    session.Restart(Listing([](shell::Settings& s) {
      s.ShowServer = 1;
      s.IndexTitle_E = "Files in %s (%s, %s, %s) 100%";
      s.IndexParent_E = "Up";
    }));
    const std::string title = "Files in /sub (/sub, /sub, %s) 100%";
    EXPECT_EQ(BodyOf(Get("/sub/")),
              "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>\r\n<BODY><H1>" + title +
                  "</H1>\r\n<HR>\r\n<HR>\r\n<PRE>\n ../ <A HREF=\"../\">Up/</A>\n\n" +
                  Row("inner.txt", "inner.txt", 22, "       1 kB   ") +
                  "</PRE>\n<p><HR><ADDRESS><a href=\"http://vondrel.example/\">VondrelWeb/1.42m</a>"
                  "</ADDRESS>\n</BODY></HTML>");
  });
}

TEST_F(DirectoryIndexTest, JapanesePageAndRefusalsInCodePage932) {
  File("sub/.www_browsable", "");
  RunServer([&](Session& session) {
    session.Restart(Listing([](shell::Settings& s) {
      s.Browsable = 1;
      s.English = 0;
    }));
    const std::string ja = "Accept-Language: ja\r\n";
    // Without the marker file: 403 in the client's language.
    const std::string refused = Get("/", ja);
    EXPECT_EQ(StatusLine(refused), "HTTP/1.1 403 Forbidden");
    const std::string japanese = Iconv932("このディレクトリのインデックスリストは見られません。\n");
    ASSERT_FALSE(japanese.empty());
    EXPECT_NE(BodyOf(refused).find(japanese), std::string::npos) << BodyOf(refused);
    EXPECT_EQ(HeaderOf(refused, "Content-Type"), "text/html; charset=Shift_JIS");
    const std::string english = Get("/");
    EXPECT_NE(BodyOf(english).find("You are not allowed to get Index of this directory\n"),
              std::string::npos);
    EXPECT_EQ(HeaderOf(english, "Content-Type"), "text/html");
    // With it: the Japanese page has one rule below its heading, and its own texts, and says
    // which code page they are in.
    const std::string listing = Get("/sub/", ja);
    EXPECT_EQ(HeaderOf(listing, "Content-Type"), "text/html; charset=Shift_JIS");
    EXPECT_EQ(HeaderOf(Get("/sub/"), "Content-Type"), "text/html");
    const std::string page = BodyOf(listing);
    const std::string title = Iconv932("/sub のインデックスリスト");
    EXPECT_EQ(page.substr(0, page.find("<PRE>")),
              "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>\r\n<BODY><H1>" + title +
                  "</H1>\r\n<HR>\r\n");
    EXPECT_NE(page.find(" ../ <A HREF=\"../\">" + Iconv932("親ディレクトリ") + "/</A>\n\n"),
              std::string::npos);
  });
}

TEST_F(DirectoryIndexTest, ListingsOffOrOnlyUnderARealm) {
  std::filesystem::create_directories(root_ + "/private");
  File("private/secret.txt", "s");
  RunServer([&](Session& session) {
    session.Restart(Listing([](shell::Settings& s) { s.Index = 0; }));
    EXPECT_EQ(StatusLine(Get("/")), "HTTP/1.1 404 Not Found");
    // ACLOnly without authentication on: no folder is listed.
    session.Restart(Listing([](shell::Settings& s) { s.ACLOnly = 1; }));
    EXPECT_EQ(StatusLine(Get("/sub/")), "HTTP/1.1 403 Forbidden");
    session.Restart(Listing([](shell::Settings& s) {
      s.ACLOnly = 1;
      s.ACL = 1;
      s.PasswdRows = {shell::UserRow("alice", shell::HashPassword("wonder", "ab"))};
      s.PasswdCount = 1;
      s.HTPasswdRows = {" Private:/PRIVATE:alice"};
      s.HTPasswdCount = 1;
    }));
    EXPECT_EQ(StatusLine(Get("/sub/")), "HTTP/1.1 403 Forbidden");
    const std::string listed = Get("/private/", "Authorization: Basic YWxpY2U6d29uZGVy\r\n");
    EXPECT_EQ(StatusLine(listed), "HTTP/1.1 200 Document follows");
    EXPECT_NE(BodyOf(listed).find(">secret.txt</A>"), std::string::npos);
  });
}

TEST_F(DirectoryIndexTest, AliasesCgiAliasesAndUserFolderAreRowsOnce) {
  const std::string outside = Path("outside");
  std::filesystem::create_directories(outside + "/docs");
  std::filesystem::create_directories(outside + "/cgi");
  std::filesystem::create_directories(outside + "/x");
  std::filesystem::create_directories(root_ + "/users/admin");
  std::filesystem::create_directories(root_ + "/sub/deep");
  for (const char* folder : {"/docs", "/cgi", "/x"}) SetDocumentTime(outside + folder);
  SetDocumentTime(root_ + "/users");
  SetDocumentTime(root_ + "/users/admin");
  SetDocumentTime(root_ + "/sub");
  RunServer([&](Session& session) {
    session.Restart(Listing([&](shell::Settings& s) {
      s.SubHome = 1;
      s.UserName = "/~admin";
      s.PublicName = "users/admin";
      s.CGIAliasNames = {"/cgi-bin", "/off-bin"};
      s.CGIAliasDirs = {outside + "/cgi", outside + "/cgi"};
      s.CGIAliasEnabled = {1, 0};
      s.CGIAliasCount = 2;
      // /sub is the folder of the same name: listed once. /a/x and /a/y give "a" once.
      s.AliasNames = {" /sub/deep/er", " /docs", " /sub", " /a/x", " /a/y", "#/off"};
      s.AliasDirs = {outside + "/x", outside + "/docs", root_ + "/sub", outside + "/x",
                     outside + "/x", outside + "/docs"};
      s.AliasEnabled = {1, 1, 1, 1, 1, 0};
      s.AliasCount = 6;
    }));
    const std::string page = BodyOf(Get("/"));
    std::string rows;
    for (std::size_t at = 0; (at = page.find(" <A HREF=\"", at)) != std::string::npos; ++at)
      rows += page.substr(at + 10, page.find('"', at + 10) - at - 10) + " ";
    EXPECT_EQ(rows, "a/ cgi-bin/ docs/ sub/ users/ ~admin/ a.txt b%20c.txt ") << page;
    // One step below: the alias below /sub/deep is "er" in the listing of /sub/deep, and makes
    // "deep" a row of /sub that the real folder of that name does not repeat.
    const std::string deep = BodyOf(Get("/sub/deep/"));
    EXPECT_NE(deep.find("<A HREF=\"er/\">er/</A>"), std::string::npos) << deep;
    const std::string sub = BodyOf(Get("/sub/"));
    EXPECT_EQ(sub.find("er/"), std::string::npos) << sub;
    const std::size_t first = sub.find("<A HREF=\"deep/\">");
    EXPECT_NE(first, std::string::npos) << sub;
    EXPECT_EQ(sub.find("<A HREF=\"deep/\">", first + 1), std::string::npos) << sub;
  });
}

TEST_F(DirectoryIndexTest, KeptAliveOneOneIsChunkedAndOneZeroCloses) {
  // A page buffer of 64 bytes: the rows go out in many pieces, the log counts the first.
  for (int i = 0; i < 20; ++i) File("file" + std::to_string(100 + i) + ".txt", "x");
  RunServer([&](Session& session) {
    session.Restart(Listing([](shell::Settings& s) { s.MaxRateSize = 64; }));
    const std::string whole = BodyOf(Get("/"));
    ASSERT_NE(whole.find("file119.txt"), std::string::npos);
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    std::string answer;
    while (answer.find("0\r\n\r\n", answer.find("</HTML>")) == std::string::npos) {
      const std::string more = client.Receive(1, 5000);
      if (more.empty()) break;
      answer += more;
    }
    EXPECT_EQ(MaskedHead(answer),
              "HTTP/1.1 200 Document follows\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\n"
              "Date: <date>\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n");
    int chunks = 0;
    EXPECT_EQ(Unchunked(BodyOf(answer), &chunks), whole);
    EXPECT_GT(chunks, 20);
    // HEAD on the same connection: the head alone; then the connection still serves.
    ASSERT_TRUE(client.Send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string head = ReadHeader(client);
    EXPECT_EQ(HeaderOf(head, "Transfer-Encoding"), "chunked");
    ASSERT_TRUE(client.Send("GET /a.txt HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string next = ReadAnswer(client);
    EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 Document follows") << "nothing was left after HEAD";
    EXPECT_EQ(BodyOf(next), std::string(1500, 'a'));

    RawClient old(port_);
    ASSERT_TRUE(old.Send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    std::string closed;
    EXPECT_TRUE(old.ReadUntilClosed(&closed, 5000));
    EXPECT_EQ(HeaderOf(closed, "Connection"), "close");
    EXPECT_EQ(BodyOf(closed), whole);
    const std::string log = AccessLog();
    EXPECT_NE(log.find("\"GET / HTTP/1.1\" 200 " + std::to_string(std::strlen(kPageStart)) + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"HEAD / HTTP/1.1\" 200 "), std::string::npos) << log;
  });
}

TEST_F(DirectoryIndexTest, NamesThatLookLikeMarkupAndLongNamesLinkToTheirFiles) {
  const std::string markup = "\"><b>x&#?%";
  const std::string longName = std::string(251, 'L') + ".txt";  // 255 bytes: the most there is
  File(markup, "markup");
  File(longName, "long");
  RunServer([&](Session& session) {
    session.Restart(Listing());
    const std::string page = BodyOf(Get("/"));
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    const std::string link = "%22%3E%3Cb%3Ex%26%23%3F%25";
    EXPECT_NE(page.find("<A HREF=\"" + link + "\">&quot;&gt;&lt;b&gt;x&amp;#?%</A>"),
              std::string::npos)
        << page;
    EXPECT_EQ(BodyOf(Get("/" + link)), "markup") << "the link names the file";
    EXPECT_NE(page.find("<A HREF=\"" + longName + "\">" + longName + "</A>       1 kB"),
              std::string::npos);
    EXPECT_EQ(BodyOf(Get("/" + longName)), "long");
  });
}

}  // namespace
}  // namespace servertest
