// Decoding and checking request paths: %XX forms, the capacity, backslashes next to Shift_JIS
// trail bytes, character-code classes, the normalisation of dot segments, names ending in a
// dot, device names and doubled slashes in file paths.

#include "server/url_decoding.h"

#include <gtest/gtest.h>

#include <string>

#include "url_fixture.h"

namespace server {
namespace {

using servertest::ScopedJapaneseSystem;

// Bytes as text for a failing row: printable ASCII as is, others as \xHH.
std::string Show(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

TEST(UrlDecoding, Escapes) {
  ScopedJapaneseSystem japanese(true);
  struct Row {
    std::string url;
    std::string decoded;
  };
  const Row rows[] = {
      {"/a%2fb", "/a/b"},
      {"/%2e%2e/x", "/../x"},
      {"/a%00b", "/ab"},  // %00 vanishes
      {"/a%0", "/a"},
      {"/a%4g", std::string("/a\x04g")},  // one digit is enough
      {"/a%41B", "/aAB"},                 // never more than two
      {"/a%g1", "/a%g1"},                 // no digit: the '%' stays
      {"/a%", "/a%"},
      {"/%2541", "/%41"},  // a decoded '%' is not decoded again
      {"/%%41", "/%A"},
      {"/a%5cb", "/a/b"},  // a decoded backslash is a separator too
      {"/a\\b", "/a/b"},
      {"/\x95\\x.html", "/\x95\\x.html"},       // 表: its trail byte 0x5C stays
      {"/%95%5Cx.html", "/\x95\\x.html"},       // the same, escaped
      {"/%95\\x.html", "/\x95\\x.html"},        // half escaped
      {"/\x81\x81\\x", "/\x81\x81/x"},          // 81 81 is one character: this 5C separates
      {"/\x83\\\\", "/\x83\\/"},                // ソ then a separator
      {"/%E8%A1%A8", "/\xE8\xA1\xA8"},          // UTF-8 stays as bytes
  };
  for (const Row& row : rows) {
    std::string url = row.url;
    EXPECT_TRUE(DecodeUrl(url));
    EXPECT_EQ(Show(url), Show(row.decoded)) << "row " << Show(row.url);
  }
}

TEST(UrlDecoding, EveryBackslashSeparatesOnOtherSystems) {
  ScopedJapaneseSystem japanese(false);
  std::string url = "/\x95\\x";
  DecodeUrl(url);
  EXPECT_EQ(url, "/\x95/x");
}

TEST(UrlDecoding, Capacity) {
  ScopedJapaneseSystem japanese(true);
  struct Row {
    std::string url;
    std::size_t capacity;
    std::string decoded;
  };
  const Row rows[] = {
      {"/abcdef", 5, "/abc"},
      {"/%41%42%43%44", 5, "/ABC"},  // the decoded length counts
      {"/ab\x95\x5C", 5, "/ab"},     // a character is never cut in two
      {"/ab\x95\x5C", 6, "/ab\x95\x5C"},
      {"/a", 0, ""},
  };
  for (const Row& row : rows) {
    std::string url = row.url;
    DecodeUrl(url, row.capacity);
    EXPECT_EQ(Show(url), Show(row.decoded)) << "row " << Show(row.url) << " " << row.capacity;
  }
  std::string url = "/ab\x95\x5C";
  ResolveDotSegments(url, 5);
  EXPECT_EQ(url, "/ab");
}

TEST(UrlDecoding, Charset) {
  {
    ScopedJapaneseSystem japanese(false);
    EXPECT_EQ(DetectCharset("/\x95\x5C"), 64);
  }
  ScopedJapaneseSystem japanese(true);
  EXPECT_EQ(DetectCharset("/a.html"), 1);
  EXPECT_EQ(DetectCharset("/\x95\x5C"), 2);          // Shift_JIS only
  EXPECT_EQ(DetectCharset("/\xE3\x81\x82"), 4);      // UTF-8 only
  EXPECT_EQ(DetectCharset("/\xE8\xA1\xA8"), 6);      // UTF-8 and Shift_JIS
  EXPECT_EQ(DetectCharset("/\xFF"), 0);              // none
}

TEST(UrlDecoding, DotSegments) {
  ScopedJapaneseSystem japanese(true);
  struct Row {
    std::string url;
    bool ok;
    std::string resolved;
  };
  const Row rows[] = {
      {"/dir/../file", true, "/file"},
      {"/a/b/../../c", true, "/c"},
      {"/../file", false, ""},
      {"/a/b/../../../c", false, ""},
      {"/./../x", false, ""},  // "." is no segment to go back over
      {"/a/...", false, ""},
      {"/a...b", false, ""},
      {"/docs/..", false, ""},  // a final "..": the parent of an alias folder
      {"/..", false, ""},
      {"/a/.", true, "/a/."},  // a final "." stays for HasTrailingDot
      {"//a///b", true, "/a/b"},
      {"/./a/./b/", true, "/a/b/"},
      {"/a/./../b", true, "/b"},
      {"/a//../b", true, "/b"},
      {"/a/", true, "/a/"},
      {"/a//", true, "/a/"},
      {"/", true, "/"},
      {"/a\\..\\b", true, "/b"},
      {"/x/\x95\\../y", true, "/x/\x95\\../y"},  // 表.. is a name, not "\.."
      {"2/secret", false, ""},                   // never beside the root
      {"", false, ""},
  };
  for (const Row& row : rows) {
    std::string url = row.url;
    EXPECT_EQ(ResolveDotSegments(url), row.ok) << "row " << Show(row.url);
    if (row.ok) {
      EXPECT_EQ(Show(url), Show(row.resolved)) << "row " << Show(row.url);
    }
  }
}

TEST(UrlDecoding, TrailingDot) {
  struct Row {
    std::string url;
    bool dot;
  };
  const Row rows[] = {
      {"/file.cgi.", true}, {"/dir./x", true},   {"/a../x", true}, {"/..", true},
      {"/a/.", true},       {"/\x95\x5C./x", true}, {"/./x", false}, {"/a.b/c", false},
      {"/", false},         {"/.a/b", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HasTrailingDot(row.url), row.dot) << "row " << Show(row.url);
  }
}

TEST(UrlDecoding, DeviceNames) {
  ScopedJapaneseSystem japanese(true);
  struct Row {
    std::string path;
    bool device;
  };
  const Row rows[] = {
      {"/con", true},          {"/nul", true},         {"/CON", true},
      {"/Aux", true},          {"/prn", true},         {"/con.txt", true},
      {"/con.tar.gz", true},   {"/con .txt", true},    {"/dir/aux.txt", true},
      {"/aux/x.html", true},   {"/x/nul/", true},      {"/x\\prn", true},
      {"/com1", true},         {"/LPT9.log", true},    {"/clock$", true},
      {"/conin$", true},       {"/conout$.x", true},   {"/srv/www/con", true},
      {"/console.html", false}, {"/icon", false},      {"/com0", false},
      {"/com10", false},       {"/a.con", false},      {"/\x95\\con", false},
      {"/", false},            {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HasDeviceName(row.path), row.device) << "row " << Show(row.path);
  }
}

TEST(UrlDecoding, CollapseBackslashes) {
  struct Row {
    std::string path;
    std::string collapsed;
  };
  const Row rows[] = {
      {"//server//x", "//server/x"},  // the first two stay
      {"/a//b", "/a/b"},
      {"/srv//a///b//", "/srv/a/b/"},
      {"/a/b", "/a/b"},
  };
  for (const Row& row : rows) {
    std::string path = row.path;
    CollapseBackslashes(path);
    EXPECT_EQ(path, row.collapsed) << "row " << row.path;
  }
}

TEST(UrlDecoding, OriginFormPath) {
  EXPECT_TRUE(IsOriginFormPath("/x"));
  for (const char* url : {"2/secret", "", "*", "http://h/x", "\\x"}) {
    EXPECT_FALSE(IsOriginFormPath(url)) << url;
  }
}

}  // namespace
}  // namespace server
