// Short names in request paths through an injected long-name lookup: expansion segment by
// segment, user-folder '~' and PATH_INFO '~' left alone, names that cannot be found, and the
// platform's lookup, which finds none.

#include "server/short_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "url_fixture.h"

namespace server {
namespace {

class ShortNames : public ::testing::Test {
 protected:
  void SetUp() override {
    servertest::FillMappingSettings(s);
    s.ProgsNames = {".pl"};
    s.ProgsAttrs = {1};
    s.ProgsCount = 1;
  }

  // A file system with short names: exact paths only.
  LongNameLookup Lookup() {
    return [this](const std::string& path, std::string& longName) {
      ++lookups;
      auto it = longNames.find(path);
      if (it == longNames.end()) return false;
      longName = it->second;
      return true;
    };
  }

  shell::Settings s;
  servertest::ScopedJapaneseSystem japanese{true};
  int lookups = 0;
  std::map<std::string, std::string> longNames = {
      {"/srv/www/DOCUME~1", "Documents"},
      {"/srv/www/Documents/REPORT~1.HTM", "Report 2024.html"},
      {"/srv/www/Documents/x~1", "x~1"},
      {"/srv/manual/MANUAL~1.PDF", "Manual.pdf"},
      {"/srv/www/A~1", "a~b"},  // a long name holding '~' itself
  };
};

TEST_F(ShortNames, Table) {
  struct Row {
    std::string url;
    bool shortName;
    std::string longUrl;
  };
  const Row rows[] = {
      {"/DOCUME~1/REPORT~1.HTM", true, "/Documents/Report 2024.html"},
      {"/DOCUME~1/x.html", true, "/Documents/x.html"},
      {"/docs/MANUAL~1.PDF", true, "/docs/Manual.pdf"},  // after the alias prefix
      {"/A~1/x", true, "/a~b/x"},
      {"/Documents/x~1", false, ""},  // the long name is the name asked for
      {"/~ann/a.html", false, ""},    // a user folder
      {"/NOSUCH~1/x", false, ""},     // no long name: the request goes on as it is
      {"/a.pl/DOCUME~1", false, ""},  // the '~' belongs to PATH_INFO
      {"/Documents/x", false, ""},
      {"/\x81~/x", false, ""},  // 0x7E as a trail byte is no '~'
  };
  for (const Row& row : rows) {
    std::string longUrl = "stale";
    EXPECT_EQ(CheckShortName(row.url, longUrl, s, -1, Lookup()), row.shortName)
        << "row " << row.url;
    EXPECT_EQ(longUrl, row.longUrl) << "row " << row.url;
  }
}

TEST_F(ShortNames, LookupSeesExactPathsOnly) {
  std::string longUrl;
  longNames = {{"/srv/www/DOCUME~1", "Documents"}};
  EXPECT_FALSE(CheckShortName("/DOCUME~1/REPORT~1.HTM", longUrl, s, -1, Lookup()));
  EXPECT_EQ(longUrl, "");  // the second segment has no long name
  EXPECT_EQ(lookups, 2);
}

TEST_F(ShortNames, PlatformFindsNone) {
  std::string longUrl = "stale";
  EXPECT_FALSE(CheckShortName("/DOCUME~1/x.html", longUrl, s, -1));
  EXPECT_EQ(longUrl, "");
  EXPECT_FALSE(ExpandShortNames("/DOCUME~1/x.html", longUrl, s, -1));
}

}  // namespace
}  // namespace server
