// The web side's view of the proxy cache: with the cache on, paths in CacheRoot's scheme folders
// and the journal and root index are refused; the site's own files beside them, and everything
// with the cache off, are not.
#include "server/cache_guard.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(CacheGuardTest, SchemeFoldersJournalAndIndexLieInTheCache) {
  shell::Settings s;
  s.Cache = 1;
  s.CacheRoot = "/srv/www/";
  struct Case {
    const char* path;
    bool inCache;
  } cases[] = {
      {"/srv/www/http/h/a", true},   {"/srv/www/http", true},       {"/srv/www/http/", true},
      {"/srv/www//ftp/h/x", true},   {"/srv/www/info/x", true},     {"/srv/www/.modified", true},
      {"/srv/www/.tmp", true},       {"/srv/www/.cachefiles", true}, {"/srv/www/index.html", false},
      {"/srv/www/httpd/a", false},   {"/srv/www/docs/http/a", false}, {"/srv/wwwx/http/a", false},
      {"/srv/www/sub/.modified", false}, {"/other/http/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LiesInProxyCache(s, c.path), c.inCache) << c.path;
  s.Cache = 0;
  EXPECT_FALSE(LiesInProxyCache(s, "/srv/www/http/h/a"));
}

}  // namespace
}  // namespace server
