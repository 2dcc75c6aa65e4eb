// The error page frame, its "</PRE>" repair and footer, with English and Shift_JIS messages.

#include "http_text/error_page.h"

#include <gtest/gtest.h>

namespace http_text {
namespace {

// Expected footer bytes, with no newline on either side: the detail runs straight into the rule,
// and the frame supplies the newline after it.
constexpr const char* kFooter =
    "<HR><ADDRESS><a href=\"http://vondrel.example/\">VondrelWeb/1.42m</a></ADDRESS>";

TEST(ErrorPage, NotFoundPageIsExact) {
  // With an empty detail, the message's own newline meets the frame's, so a blank line precedes
  // the closing tags.
  EXPECT_EQ(BuildErrorPage(404, "Not found - file doesn't exist or is read protected\n", "", false),
            "<HTML><HEAD><TITLE>Error </TITLE></HEAD>\n<BODY>\n<H1>Error 404</H1>\n"
            "Not found - file doesn't exist or is read protected\n"
            "\n</BODY></HTML>");
}

TEST(ErrorPage, OkPageAndFooter) {
  // Status 200 turns both title and heading from "Error" to "OK"; the detail follows the message
  // with no separator added.
  EXPECT_EQ(BuildErrorPage(200, "Created\n", "/a.txt", true),
            std::string("<HTML><HEAD><TITLE>OK </TITLE></HEAD>\n<BODY>\n<H1>OK 200</H1>\n"
                        "Created\n/a.txt") +
                kFooter + "\n</BODY></HTML>");
}

// The same frame carries the Japanese pair: the bytes, trail byte 0x5C included, pass unchanged.
TEST(ErrorPage, EnglishAndJapaneseShareTheFrame) {
  const std::string english = "Bad Request - Invalid path\n";
  const std::string japanese = "\x95\x73\x90\xB3\x82\xC8\x83\x70\x83\x58\x95\x5C\x8E\xA6\n";
  const std::string detail = "\x83\x74\x83\x40\x83\x43\x83\x8B";
  for (bool footer : {false, true}) {
    std::string en = BuildErrorPage(400, english, detail, footer);
    std::string ja = BuildErrorPage(400, japanese, detail, footer);
    // The English message's position splits both pages, so everything outside the message must
    // match byte for byte.
    const std::size_t at = en.find(english);
    // Stops here if the message is missing, since substr at npos would throw.
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(ja.substr(0, at), en.substr(0, at)) << "footer " << footer;
    EXPECT_EQ(ja.substr(at, japanese.size()), japanese);
    EXPECT_EQ(ja.substr(at + japanese.size()), en.substr(at + english.size()));
    EXPECT_NE(ja.find(detail), std::string::npos);
  }
}

TEST(ErrorPage, PreBlockIsClosedBeforeTheFooter) {
  struct Row {
    const char* message;
    const char* detail;
    // Whether the page must gain a "</PRE>" that the message and detail lack.
    bool closed;
  };
  const Row rows[] = {
      {"CGI Error<PRE>", "output", true},
      {"CGI Error<PRE>", "output</PRE>\n", false},
      {"CGI Error<PRE>", "", true},
      {"plain", "<PRE>output", false},  // only the message's block is repaired
      {"<pre>", "x", false},            // the tag is matched with its letter case
  };
  for (const Row& row : rows) {
    for (bool footer : {false, true}) {
      const std::string page = BuildErrorPage(500, row.message, row.detail, footer);
      const std::string body = std::string(row.message) + row.detail;
      // The repair comes before the footer, which would otherwise render as preformatted text:
      // "CGI Error<PRE>" with "output" gives "output</PRE>", a newline, then the footer.
      const std::string tail = std::string(row.closed ? "</PRE>\n" : "") +
                               (footer ? kFooter : "") + "\n</BODY></HTML>";
      EXPECT_EQ(page, "<HTML><HEAD><TITLE>Error </TITLE></HEAD>\n<BODY>\n<H1>Error 500</H1>\n" +
                          body + tail)
          << row.message << " | " << row.detail << " | footer " << footer;
    }
  }
}

TEST(ErrorPage, HtmlEscapeLeavesShiftJisAlone) {
  EXPECT_EQ(HtmlEscape("/a<b>&\"c'"), "/a&lt;b&gt;&amp;&quot;c'");
  // Shift_JIS trail bytes start at 0x40, above all four escaped characters, so escaping byte by
  // byte cannot split a pair.
  EXPECT_EQ(HtmlEscape("\x95\x5C\x83\x40<"), "\x95\x5C\x83\x40&lt;");
  EXPECT_EQ(HtmlEscape(""), "");
}

}  // namespace
}  // namespace http_text
