// The proxy library's FTP text steps: what a request asks for (the URL's parts, the credentials
// in their order, the line ends refused), the listing read from LIST lines and shown with every
// name escaped, and the answers that must not show a password.
#include <gtest/gtest.h>

#include <string>

#include "libs/torlan/ftp_answer.h"
#include "libs/torlan/ftp_listing.h"
#include "libs/torlan/ftp_url.h"
#include "libs/torlan/http_dates.h"

namespace {

using torlan::FtpUrl;
using torlan::FtpUrlProblem;

FtpUrl Read(const std::string& request, FtpUrlProblem want = FtpUrlProblem::kNone) {
  FtpUrl url;
  EXPECT_EQ(torlan::ReadFtpRequest(request, "anonymous", "guest@example.jp", &url), want) << request;
  return url;
}

TEST(FtpUrl, TheCredentialsComeFromTheUrlThenAuthorizationThenTheDefaults) {
  FtpUrl url = Read("GET ftp://me:pa%40ss@host:2121/dir/file.txt HTTP/1.1\r\nHost: host:2121\r\n\r\n");
  EXPECT_EQ(url.user, "me");
  EXPECT_EQ(url.password, "pa@ss");
  EXPECT_TRUE(url.passwordInUrl);
  EXPECT_EQ(url.host, "host:2121");
  EXPECT_EQ(url.path, "dir/file.txt");
  EXPECT_FALSE(url.folder);
  EXPECT_EQ(url.shownUrl, "ftp://me@host:2121/dir/file.txt") << "no password in what pages show";

  // "me:secret" in Basic.
  url = Read("GET ftp://host/ HTTP/1.1\r\nAuthorization: Basic bWU6c2VjcmV0\r\n\r\n");
  EXPECT_EQ(url.user, "me");
  EXPECT_EQ(url.password, "secret");
  EXPECT_FALSE(url.passwordInUrl);
  EXPECT_TRUE(url.folder);
  EXPECT_EQ(url.path, "");

  // A user in the URL without a password takes the header's password for that user only.
  url = Read("GET ftp://me@host/a HTTP/1.1\r\nAuthorization: Basic bWU6c2VjcmV0\r\n\r\n");
  EXPECT_EQ(url.password, "secret");
  url = Read("GET ftp://you@host/a HTTP/1.1\r\nAuthorization: Basic bWU6c2VjcmV0\r\n\r\n");
  EXPECT_EQ(url.user, "you");
  EXPECT_EQ(url.password, "");

  url = Read("HEAD ftp://host/pub/odd%20name/ HTTP/1.0\r\n\r\n");
  EXPECT_EQ(url.method, "HEAD");
  EXPECT_EQ(url.user, "anonymous");
  EXPECT_EQ(url.password, "guest@example.jp");
  EXPECT_EQ(url.path, "pub/odd name");
  EXPECT_TRUE(url.folder);
}

TEST(FtpUrl, ALineEndOrZeroByteNeverReachesACommand) {
  for (const char* request : {
           "GET ftp://a%0D%0ADELE%20x:p@host/f HTTP/1.0\r\n\r\n",
           "GET ftp://a:p%0A@host/f HTTP/1.0\r\n\r\n",
           "GET ftp://host/f%0D%0ADELE%20g HTTP/1.0\r\n\r\n",
           "GET ftp://host/f%00 HTTP/1.0\r\n\r\n",
           // "a\r\nDELE x:p" in Basic.
           "GET ftp://host/f HTTP/1.0\r\nAuthorization: Basic YQ0KREVMRSB4OnA=\r\n\r\n",
       }) {
    Read(request, FtpUrlProblem::kLineEndInside);
  }
  Read("GET http://host/f HTTP/1.0\r\n\r\n", FtpUrlProblem::kNotFtp);
  Read("GET ftp:///f HTTP/1.0\r\n\r\n", FtpUrlProblem::kNotFtp);
}

TEST(FtpUrl, IfModifiedSinceIsRead) {
  const FtpUrl url = Read("GET ftp://h/f HTTP/1.1\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
  EXPECT_EQ(url.ifModifiedSince, 784111777);
  EXPECT_EQ(torlan::FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(torlan::ParseFtpTime("19941106084937"), 784111777);
  EXPECT_EQ(torlan::ParseFtpTime("1994110608493"), 0);
}

TEST(FtpListing, NamesAreEscapedInTheTextAndEncodedInTheLinks) {
  const std::string list =
      "drwxr-xr-x    2 0        0            4096 Dec 18 22:00 sub\r\n"
      "-rw-r--r--    1 0        0              12 Dec 18 22:01 a b&c.txt\r\n"
      "-rw-r--r--    1 0        0               3 Jan 01  2020 <script>x.txt\r\n"
      "lrwxrwxrwx    1 0        0               3 Jan 01  2020 link -> target\r\n"
      "something the parser does not know\r\n";
  const auto entries = torlan::ParseFtpList(list);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[1].name, "a b&c.txt");
  EXPECT_EQ(entries[1].size, "12");
  EXPECT_EQ(entries[3].name, "link");
  const std::string page = torlan::FtpListingPage("ftp://h/pub/", entries, true);
  EXPECT_NE(page.find("<TITLE>Index of ftp://h/pub/</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"../\">Parent Directory</A>"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"sub/\">sub/</A>"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"a%20b%26c.txt\">a b&amp;c.txt</A>"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"%3Cscript%3Ex.txt\">&lt;script&gt;x.txt</A>"), std::string::npos);
  EXPECT_NE(page.find("something the parser does not know\n"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // The login folder has no parent.
  EXPECT_EQ(torlan::FtpListingPage("ftp://h/", {}, true).find("../"), std::string::npos);
}

TEST(FtpListing, AJapaneseClientGetsShiftJis) {
  const std::string page = torlan::FtpListingPage("ftp://h/pub/", {}, false);
  EXPECT_NE(page.find("ftp://h/pub/ \x82\xcc\x88\xea\x97\x97"), std::string::npos);  // の一覧
  EXPECT_NE(page.find("charset=Shift_JIS"), std::string::npos);
}

TEST(FtpAnswers, ALoginFailureIsChallengedAndShowsNoPassword) {
  const torlan::FtpAnswerText text{"MIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\n", true};
  const std::string answer = torlan::ErrorAnswer(text, 401, "ftp://me@h/f", "Login <incorrect>.", "h");
  EXPECT_EQ(answer.substr(0, 31), "HTTP/1.0 401 Unauthorized\r\nMIME");
  EXPECT_NE(answer.find("\r\nWWW-Authenticate: Basic realm=\"FTP h\"\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Login &lt;incorrect&gt;."), std::string::npos);
  const std::string redirect = torlan::RedirectAnswer(text, "sub/");
  EXPECT_NE(redirect.find("\r\nLocation: sub/\r\n"), std::string::npos);
  EXPECT_EQ(torlan::ContentTypeOf("a/b.TXT"), "text/plain");
  EXPECT_EQ(torlan::ContentTypeOf("a.d/b"), "application/octet-stream");
}

}  // namespace
