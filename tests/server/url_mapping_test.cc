// Mapping request paths to files and back: CGI aliases before the user folder before aliases
// before the document root, a virtual host's own lists with their state characters, the joins
// with one '/', and the hosts or folders that map nothing.

#include "server/url_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "url_fixture.h"

namespace server {
namespace {

using servertest::FillMappingSettings;

constexpr std::size_t kNone = std::string::npos;

class UrlMapping : public ::testing::Test {
 protected:
  void SetUp() override { FillMappingSettings(s); }
  shell::Settings s;
  servertest::ScopedJapaneseSystem japanese{true};
};

TEST_F(UrlMapping, UrlToPath) {
  struct Row {
    int host;
    std::string url;
    std::string path;
    std::string prefix;
  };
  const Row rows[] = {
      {-1, "/a.html", "/srv/www/a.html", ""},
      {-1, "/", "/srv/www/", ""},
      {-1, "/cgi-bin/x.pl/a/b", "/srv/cgi/x.pl/a/b", "/cgi-bin"},
      {-1, "/cgi-bin", "/srv/cgi", "/cgi-bin"},
      {-1, "/cgi-binx/y", "/srv/www/cgi-binx/y", ""},
      {-1, "/off-cgi/x", "/srv/www/off-cgi/x", ""},  // switched off
      {-1, "/~ann/a.html", "/srv/www/ann/public_html/a.html", "/~ann"},
      {-1, "/~ann", "/srv/www/ann/public_html", "/~ann"},
      {-1, "/~annex/a.html", "/srv/www/~annex/a.html", ""},
      {-1, "/~ann x/a", "/srv/www/~ann x/a", ""},  // a blank ends no user name
      {-1, "/docs/x", "/srv/manual/x", "/docs"},
      {-1, "/docs", "/srv/manual", "/docs"},
      {-1, "/docsx", "/srv/www/docsx", ""},
      {-1, "/docs old/x", "/srv/www/docs old/x", ""},  // never the sibling /srv/manual old
      {-1, "/hidden/x", "/srv/www/hidden/x", ""},      // '#': switched off
      {-1, "/empty/x", "/srv/www/empty/x", ""},        // no folder: not the file-system root
      {-1, "/\x95\x5C/x.html", "/srv/www/\x95\x5C/x.html", ""},
      {-1, "2/secret", "/srv/www/2/secret", ""},  // never /srv/www2/secret
      {0, "/a", "/srv/v/a", ""},                  // a root ending in '/' gives one '/'
      {0, "/scripts/run.cgi", "/srv/v-cgi/run.cgi", "/scripts"},
      {0, "/cgi-bin/x", "/srv/v/cgi-bin/x", ""},  // '#' and not the main host's alias
      {0, "/docs/x", "/srv/v-manual/x", "/docs"},
      {0, "/~bob/i.html", "/srv/v/bob/pub/i.html", "/~bob"},
      {0, "/~ann/a.html", "/srv/v/~ann/a.html", ""},
  };
  for (const Row& row : rows) {
    std::string path = "stale";
    std::string prefix = "stale";
    const std::size_t at = MapUrlToPath(row.url, path, &prefix, s, row.host);
    EXPECT_EQ(path, row.path) << "row " << row.host << " " << row.url;
    EXPECT_EQ(prefix, row.prefix) << "row " << row.host << " " << row.url;
    ASSERT_NE(at, kNone) << "row " << row.host << " " << row.url;
    if (row.url[0] == '/') {
      EXPECT_EQ(path.substr(at), row.url.substr(prefix.size())) << "row " << row.url;
    }
  }
}

TEST_F(UrlMapping, AliasReplacesUserFolder) {
  servertest::AddAlias(s, " /~ann/shared", "/srv/shared");
  std::string path;
  std::string prefix;
  MapUrlToPath("/~ann/shared/f", path, &prefix, s, -1);
  EXPECT_EQ(path, "/srv/shared/f");
  EXPECT_EQ(prefix, "/~ann/shared");
}

TEST_F(UrlMapping, NothingToMap) {
  std::string path;
  EXPECT_EQ(MapUrlToPath("", path, nullptr, s, -1), kNone);
  EXPECT_EQ(MapUrlToPath("/a", path, nullptr, s, 1), kNone);  // no such virtual host
  EXPECT_EQ(path, "");

  s.DocumentRoot.clear();  // an empty root is not the file-system root
  EXPECT_EQ(MapUrlToPath("/etc/passwd", path, nullptr, s, -1), kNone);
  EXPECT_EQ(path, "");
  MapUrlToPath("/docs/x", path, nullptr, s, -1);
  EXPECT_EQ(path, "/srv/manual/x");
}

TEST_F(UrlMapping, UserFolderSwitches) {
  std::string path;
  s.UserName = "/~";  // two characters: no user folder
  MapUrlToPath("/~/a", path, nullptr, s, -1);
  EXPECT_EQ(path, "/srv/www/~/a");
  s.UserName = "/~ann";
  s.SubHome = 0;
  MapUrlToPath("/~ann/a", path, nullptr, s, -1);
  EXPECT_EQ(path, "/srv/www/~ann/a");
}

TEST_F(UrlMapping, PathToUrl) {
  struct Row {
    int host;
    std::string path;
    std::string url;  // empty: no mapping
    std::string prefix;
  };
  const Row rows[] = {
      {-1, "/srv/www/a.html", "/a.html", "/srv/www"},
      {-1, "/srv/www", "/", "/srv/www"},
      {-1, "/srv/wwwx/a", "", ""},
      {-1, "/srv/cgi/x.pl", "/cgi-bin/x.pl", "/srv/cgi"},
      {-1, "/srv/off/x", "", ""},  // a switched-off CGI folder
      {-1, "/srv/www/ann/public_html/a.html", "/~ann/a.html", "/srv/www/ann/public_html"},
      {-1, "/srv/manual/x", "/docs/x", "/srv/manual"},
      {-1, "/srv/manual prog.exe arg", "/docs prog.exe arg", "/srv/manual"},  // a command line
      {-1, "/srv/hidden/x", "", ""},
      {-1, "/etc/passwd", "", ""},
      {0, "/srv/v-cgi/run.cgi", "/scripts/run.cgi", "/srv/v-cgi"},
      {0, "/srv/v/bob/pub/i.html", "/~bob/i.html", "/srv/v/bob/pub"},
      {0, "/srv/v/x", "/x", "/srv/v"},
      {0, "/srv/cgi/x", "", ""},  // the main host's folder
  };
  for (const Row& row : rows) {
    std::string url = "stale";
    std::string prefix = "stale";
    const std::size_t at = MapPathToUrl(row.path, url, &prefix, s, row.host);
    EXPECT_EQ(url, row.url) << "row " << row.host << " " << row.path;
    EXPECT_EQ(prefix, row.prefix) << "row " << row.host << " " << row.path;
    EXPECT_EQ(at == kNone, row.url.empty()) << "row " << row.host << " " << row.path;
    if (at == kNone || row.path.find(' ') != std::string::npos) continue;
    std::string back;
    MapUrlToPath(url, back, nullptr, s, row.host);
    EXPECT_TRUE(back == row.path || back == row.path + "/")  // "/" maps to the root's "/"
        << "inverse of row " << row.host << " " << row.path << ": " << back;
    EXPECT_EQ(url.substr(at), row.path.substr(prefix.size())) << "row " << row.path;
  }
  std::string url;
  EXPECT_EQ(MapPathToUrl("", url, nullptr, s, -1), kNone);
  s.DocumentRoot = "/";
  EXPECT_NE(MapPathToUrl("/etc/x", url, nullptr, s, -1), kNone);
  EXPECT_EQ(url, "/etc/x");
}

}  // namespace
}  // namespace server
