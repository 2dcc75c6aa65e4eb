// CGI alias lookups by URL and by folder, and where PATH_INFO begins after an associated
// extension.

#include "server/cgi_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "server/url_mapping.h"
#include "url_fixture.h"

namespace server {
namespace {

class CgiLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    servertest::FillMappingSettings(s);
    s.ProgsNames = {".pl,.cgi", ".sh", ".PHP .py"};
    s.ProgsAttrs = {1, 0, 1 | 2};
    s.ProgsCount = 3;
  }
  shell::Settings s;
  servertest::ScopedJapaneseSystem japanese{true};
};

TEST_F(CgiLookup, AliasByUrlAndByFolder) {
  std::optional<AliasMatch> found = FindCgiAlias("/scripts/x", s, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->index, 0);
  EXPECT_EQ(found->name, "/scripts");  // without its state character
  EXPECT_EQ(found->folder, "/srv/v-cgi/");
  EXPECT_FALSE(FindCgiAlias("/scriptsx", s, 0));
  EXPECT_FALSE(FindCgiAlias("/cgi-bin/x", s, 0));  // '#'
  EXPECT_FALSE(FindCgiAlias("/scripts/x", s, 3));  // no such host

  found = FindCgiAliasDir("/srv/v-cgi", s, 0);  // the folder's trailing '/' does not count
  ASSERT_TRUE(found);
  EXPECT_EQ(found->index, 0);
  EXPECT_TRUE(FindCgiAliasDir("/srv/cgi/x.pl", s, -1));
  EXPECT_FALSE(FindCgiAliasDir("/srv/cgix/x.pl", s, -1));
  EXPECT_FALSE(FindCgiAliasDir("/srv/off/x", s, -1));
}

TEST_F(CgiLookup, PathInfo) {
  struct Row {
    std::string url;
    std::size_t at;  // npos: none
    std::string script;
  };
  constexpr std::size_t kNone = std::string::npos;
  const Row rows[] = {
      {"/cgi-bin/prog.pl/a/b", 16, "/srv/cgi/prog.pl"},
      {"/x.PHP/info", 6, "/srv/www/x.PHP"},  // letter case ignored on both sides
      {"/x.php/info", 6, "/srv/www/x.php"},
      {"/a.sh/x", kNone, "/srv/www/a.sh/x"},  // a switched-off row
      {"/a.pl", kNone, "/srv/www/a.pl"},      // no '/' after the extension
      {"/a.cgi/x.pl/y", 11, "/srv/www/a.cgi/x.pl"},  // rows and their extensions in order
  };
  for (const Row& row : rows) {
    std::string script;
    MapUrlToPath(row.url, script, nullptr, s, -1);
    EXPECT_EQ(GetPathInfo(row.url, &script, s), row.at) << "row " << row.url;
    EXPECT_EQ(script, row.script) << "row " << row.url;
  }
  // A '\\' ends an extension too, though no path info follows it; no '.' before the last
  // separator, no extension.
  const http_text::AssociatedExtensionFinder find = AssociatedExtensions(s);
  EXPECT_EQ(find("/x.PHP\\info"), ".PHP\\");
  EXPECT_EQ(find("/a.b/x.php"), "");
  EXPECT_EQ(find("/x.php"), "");
  s.ProgsCount = 0;
  EXPECT_EQ(GetPathInfo("/cgi-bin/prog.pl/a", nullptr, s), kNone);
}

}  // namespace
}  // namespace server
