// A stored response's own freshness: s-maxage over max-age over Expires minus Date (or minus
// the time it was stored), stale once its age reaches that; no-cache in any of its lines.
#include "proxy/response_freshness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kStored = 1'700'000'000;
const std::string kDate = "Date: Tue, 14 Nov 2023 22:13:20 GMT\r\n";

TEST(ResponseFreshnessTest, LifetimeAndAge) {
  struct Case {
    std::string lines;
    std::int64_t age;
    bool noCache, stale;
  };
  const std::vector<Case> cases = {
      {"", 99999, false, false},  // says nothing: the cache's own rules decide
      {"Cache-Control: max-age=60\r\n", 59, false, false},
      {"Cache-Control: max-age=60\r\n", 60, false, true},
      {"Cache-Control: max-age=0\r\n", 0, false, true},
      {"Cache-Control: max-age=\"60\"\r\n", 30, false, false},
      {"Cache-Control: max-age=soon\r\n", 1, false, true},  // unreadable: 0
      {"Cache-Control: max-age=99999999999999999999999\r\n", 1000, false, false},
      // The shared cache's own limit wins, in either order or line.
      {"Cache-Control: max-age=600, s-maxage=5\r\n", 10, false, true},
      {"Cache-Control: s-maxage=600\r\nCache-Control: max-age=5\r\n", 10, false, false},
      {"Cache-Control: public\r\ncache-control: No-Cache\r\n", 0, true, false},
      {"Cache-Control: no-cache=\"Set-Cookie\"\r\n", 0, true, false},
      {"Cache-Control: no-store-ish, private\r\n", 99999, false, false},
      // Expires against Date; against the time it was stored without one.
      {kDate + "Expires: Tue, 14 Nov 2023 22:14:20 GMT\r\n", 59, false, false},
      {kDate + "Expires: Tue, 14 Nov 2023 22:14:20 GMT\r\n", 60, false, true},
      {"Date: Tue, 14 Nov 2023 22:12:20 GMT\r\nExpires: Tue, 14 Nov 2023 22:14:20 GMT\r\n", 100, false, false},
      {"Expires: Tue, 14 Nov 2023 22:14:20 GMT\r\n", 59, false, false},
      {"Expires: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 0, false, true},
      {"Expires: 0\r\n", 0, false, true},
      {"Expires: -1\r\n", 0, false, true},
      // max-age wins over Expires.
      {kDate + "Expires: Tue, 14 Nov 2023 22:13:20 GMT\r\nCache-Control: max-age=60\r\n", 30, false, false},
  };
  for (const Case& c : cases) {
    const std::string header = "HTTP/1.1 200 OK\r\n" + c.lines + "\r\n";
    const proxy::Freshness f = proxy::ReadFreshness(header, kStored, kStored + c.age);
    EXPECT_EQ(f.noCache, c.noCache) << c.lines << " age " << c.age;
    EXPECT_EQ(f.stale, c.stale) << c.lines << " age " << c.age;
  }
}

}  // namespace
