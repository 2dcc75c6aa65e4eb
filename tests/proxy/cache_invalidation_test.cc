// The copies that an answer to a changing request retires: the URL's own, and those its
// Location and Content-Location name on the same host; none for a safe method or an answer
// that changed nothing.
#include "proxy/cache_invalidation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CacheInvalidationTest, TheUrlAndItsHostsLocationsGo) {
  struct Case {
    const char* request;
    int status;
    const char* head;
    std::vector<std::string> retired;
  };
  const std::string plain = "HTTP/1.1 200 OK\r\n\r\n";
  const std::vector<Case> cases = {
      {"PUT http://h/a HTTP/1.1", 201, "HTTP/1.1 201 Created\r\n\r\n", {"GET http://h/a HTTP/1.1"}},
      {"delete http://h/a HTTP/1.1", 204, "HTTP/1.1 204 No Content\r\n\r\n", {"GET http://h/a HTTP/1.1"}},
      {"PATCH http://h/a HTTP/1.1", 200, plain.c_str(), {"GET http://h/a HTTP/1.1"}},
      {"POST http://h:8080/form HTTP/1.1", 303,
       "HTTP/1.1 303 See Other\r\nLocation: /done\r\nContent-Location: http://H:8080/form/1\r\n\r\n",
       {"GET http://h:8080/form HTTP/1.1", "GET http://h:8080/done HTTP/1.1",
        "GET http://H:8080/form/1 HTTP/1.1"}},
      // Another host's, or a scheme-relative one's, copies stay.
      {"POST http://h/form HTTP/1.1", 302,
       "HTTP/1.1 302 Found\r\nLocation: http://other/x\r\nContent-Location: //other/y\r\n\r\n",
       {"GET http://h/form HTTP/1.1"}},
      {"POST http://h/form HTTP/1.1", 302, "HTTP/1.1 302 Found\r\nLocation: http://h:81/x\r\n\r\n",
       {"GET http://h/form HTTP/1.1"}},
      // A failed change, a safe method, or a URL that is no absolute one: nothing goes.
      {"POST http://h/form HTTP/1.1", 404, "HTTP/1.1 404 Not Found\r\n\r\n", {}},
      {"POST http://h/form HTTP/1.1", 500, "HTTP/1.1 500 Oops\r\nLocation: /x\r\n\r\n", {}},
      {"GET http://h/a HTTP/1.1", 200, plain.c_str(), {}},
      {"OPTIONS http://h/a HTTP/1.1", 200, plain.c_str(), {}},
      {"POSTER http://h/a HTTP/1.1", 200, plain.c_str(), {}},
      {"POST /a HTTP/1.1", 200, plain.c_str(), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxy::InvalidatedRequests(c.request, c.status, c.head), c.retired) << c.request;
}

}  // namespace
