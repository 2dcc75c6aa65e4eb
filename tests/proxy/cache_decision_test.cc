// The cache decision as a table: a request and a cached copy, the action and the label; the
// order of the rules where two apply; the 304 made from the cached header; the self-redirect
// test. And the resume of an interrupted copy: the request it becomes and when it cannot be.
#include "proxy/cache_decision.h"

#include <gtest/gtest.h>

#include <string>

#include "proxy/request_rewrite.h"
#include "proxy/resume_range.h"

namespace proxy {
namespace {

// Requests and cached files are built here as plain strings, so a row shows the very bytes that
// DecideCache reads. The clock is this fixed time, and a copy gets its age by a fileTime set that
// many seconds earlier, so no row depends on the day it runs. The resume test then drives
// AddResumeRange, which edits a request in place and fills a ResumePlan, and
// RangeHeaderFromCached, which turns such a plan and the cached header into the header of a
// partial answer.
constexpr std::int64_t kNow = 1'700'000'000;
// The same date as in kIms, so a request with kIms meets its condition on a copy with kLm. Both
// carry their own line end and can be joined with other lines.
const std::string kLm = "Last-Modified: Wed, 01 Jan 2020 00:00:00 GMT\r\n";
const std::string kIms = "If-Modified-Since: Wed, 01 Jan 2020 00:00:00 GMT\r\n";

std::string Request(const std::string& lines = "", const std::string& method = "GET") {
  return method + " http://h/a HTTP/1.1\r\nHost: h\r\n" + lines + "\r\n";
}
// The defaults make a complete copy: Content-Length 4 and the four bytes of body. A row that
// passes its own lines loses that length and has to state it again if the copy is to have one.
std::string Cached(const std::string& lines = "Content-Length: 4\r\n", const char* status = "200 OK",
                   const std::string& body = "body") {
  return std::string("HTTP/1.1 ") + status + "\r\n" + lines + "\r\n" + body;
}

struct Row {
  const char* what;
  std::string request;
  std::string file;
  std::int64_t age;  // seconds since the file was written
  // In this table the flag lets the copy answer where expiry, a short body or the origin's limits
  // would cause a fetch; a copy that cannot answer gives kNotInCache instead.
  bool cacheOnly;
  CacheDecision::Action action;
  const char* label;
};

TEST(CacheDecisionTest, TheFirstRuleThatAppliesDecides) {
  const std::string big = "HTTP/1.1 200 OK\r\n" + std::string(9000, 'x');
  const CacheDecision::Action serve = CacheDecision::kServe, fetch = CacheDecision::kFetch,
                              none = CacheDecision::kNotInCache;
  // Several rows pin an edge. At age 3600 the 60-minute default has already run out, and
  // max-age=10 is stale at age 10, so both limits include equality. A Range on a copy with
  // Last-Modified gets the Range label, not Cache Staled, so the Range rule comes first.
  // 18446744073709551000 fits 64 unsigned bits but not signed ones, and that copy is served, not
  // taken for an interrupted one.
  const Row rows[] = {
      {"fresh", Request(), Cached(), 10, false, serve, "Create"},
      {"HEAD", Request("", "HEAD"), Cached(), 10, false, fetch, "Expires(Head Request)"},
      {"OPTIONS", Request("", "OPTIONS"), Cached(), 10, false, fetch, "Expires(Options Request)"},
      {"credentials", Request("Authorization: Basic eDp5\r\n"), Cached(), 10, false, fetch,
       "Expires(Authorization)"},
      {"Pragma", Request("Pragma: no-cache\r\n"), Cached(), 10, false, fetch,
       "Expires(Pragma: No-Cache)"},
      {"Cache-Control without Pragma", Request("Cache-Control: max-age=0, no-cache\r\n"), Cached(),
       10, false, fetch, "Expires(Cache-control: no-cache)"},
      {"Cache-Control with another Pragma", Request("Pragma: x\r\nCache-Control: no-cache\r\n"),
       Cached(), 10, false, serve, "Create"},
      {"empty", Request(), "", 10, false, fetch, "Expires(CacheFile size is Zero)"},
      {"empty, cache-only", Request(), "", 10, true, none, "Create"},
      {"no header end", Request(), big, 10, false, fetch, "Expires(CacheFile Headers Not Complete)"},
      {"no header end, cache-only", Request(), big, 10, true, none, "Create"},
      {"cached Pragma", Request(), Cached("Pragma: No-Cache\r\n"), 10, false, fetch,
       "Expires(CacheFile includes Pragma: no-cache)"},
      {"cached 302", Request(), Cached("Location: http://h/b\r\n", "302 Found", ""), 10, false, fetch,
       "Expires(Reponse 302)"},
      {"cached 301", Request(), Cached("Location: http://h/b\r\n", "301 Moved", ""), 10, false,
       fetch, "Expires(Reponse 301)"},
      {"cached 303", Request(), Cached("Location: http://h/b\r\n", "303 See", ""), 10, false, fetch,
       "Expires(Reponse 303)"},
      {"cached 302, cache-only", Request(), Cached("Location: http://h/b\r\n", "302 Found", ""), 10,
       true, serve, "Create"},
      {"cached self-302, cache-only", Request(), Cached("Location: http://h/a\r\n", "302 Found", ""),
       10, true, none, "Create"},
      // Last-Modified 599 s before the write, now 201 s after it: past 0.2 x 599 s.
      {"last-modified heuristic", Request(kIms),
       Cached("Last-Modified: Tue, 14 Nov 2023 22:00:00 GMT\r\nContent-Length: 4\r\n"),
       201, false, fetch, "Expires(LastModified)"},
      {"short", Request(), Cached("Content-Length: 10\r\n"), 10, false, fetch,
       "Expires(InterruptedData)"},
      {"short, cache-only", Request(), Cached("Content-Length: 10\r\n"), 10, true, serve, "Create"},
      {"a length too long to be one", Request(), Cached("Content-Length: 18446744073709551000\r\n"),
       10, false, serve, "Create"},
      {"Last-Modified, no condition", Request(), Cached(kLm + "Content-Length: 4\r\n"), 10, false,
       fetch, "Expires(Cache Staled)"},
      {"Last-Modified and a Range", Request("Range: bytes=1-\r\n"), Cached(kLm + "Content-Length: 4\r\n"),
       10, false, fetch, "Expires(Range Request)"},
      {"past the default expiry", Request(), Cached(), 3600, false, fetch, "Expires(Default)"},
      {"past the default expiry, cache-only", Request(), Cached(), 3600, true, serve, "Create"},
      {"Range", Request("Range: bytes=0-1\r\n"), Cached(), 10, false, fetch, "Expires(Range Request)"},
      {"condition holds", Request(kIms), Cached(kLm + "Content-Length: 4\r\n"), 10, false, serve,
       "Create"},
      // The origin's own limits where the rules above would serve: never where they fetch.
      {"max-age not reached", Request(), Cached("Cache-Control: max-age=60\r\nContent-Length: 4\r\n"),
       10, false, serve, "Create"},
      {"max-age reached", Request(), Cached("Cache-Control: max-age=10\r\nContent-Length: 4\r\n"),
       10, false, fetch, "Expires(CacheFile Stale)"},
      {"no-cache", Request(), Cached("Cache-Control: public, no-cache\r\nContent-Length: 4\r\n"),
       10, false, fetch, "Expires(CacheFile includes Cache-Control: no-cache)"},
      {"no-cache, condition holds", Request(kIms),
       Cached(kLm + "Cache-Control: no-cache\r\nContent-Length: 4\r\n"), 10, false, fetch,
       "Expires(CacheFile includes Cache-Control: no-cache)"},
      {"Expires passed", Request(), Cached("Expires: Thu, 01 Jan 1970 00:00:01 GMT\r\nContent-Length: 4\r\n"),
       10, false, fetch, "Expires(CacheFile Stale)"},
      {"stale, cache-only", Request(), Cached("Cache-Control: no-cache, max-age=0\r\nContent-Length: 4\r\n"),
       10, true, serve, "Create"},
      {"a long max-age lengthens nothing", Request(),
       Cached("Cache-Control: max-age=99999\r\nContent-Length: 4\r\n"), 3600, false, fetch,
       "Expires(Default)"},
  };
  for (const Row& row : rows) {
    CachedCopy copy;
    copy.size = row.file.size();
    // The whole file stands in first and size agrees with it, so the short rows are short by their
    // header alone: Content-Length 10 against 4 body bytes.
    copy.first = row.file;
    copy.fileTime = kNow - row.age;
    CacheRules rules;
    rules.cacheOnly = row.cacheOnly;
    rules.noCache = true;
    rules.expiryCheck = true;
    // A fraction, not a percentage: 599 s times 0.2 is 119.8 s, which the 201 s of the heuristic
    // row exceed.
    rules.lastModifiedFactor = 0.2;
    rules.defaultExpiryMinutes = 60;
    rules.now = kNow;
    // DecideCache takes the method as flags beside the request text, so both are derived from the
    // text to keep them in agreement. rfind with position 0 is a prefix test.
    const bool head = row.request.rfind("HEAD", 0) == 0, options = row.request.rfind("OPTIONS", 0) == 0;
    const CacheDecision d = DecideCache({row.request, head, options}, copy, rules);
    EXPECT_EQ(d.action, row.action) << row.what;
    EXPECT_EQ(d.label, row.label) << row.what;
  }
}

// The decision on a GET for a copy written just now, with the default expiry of an hour.
CacheDecision DecideJustWritten(const std::string& request, const std::string& file) {
  CachedCopy copy;
  copy.size = file.size();
  copy.first = file;
  copy.fileTime = kNow;
  CacheRules rules;
  rules.now = kNow;
  rules.defaultExpiryMinutes = 60;
  return DecideCache({request, false, false}, copy, rules);
}

// A copy the origin limits is confirmed by its Last-Modified when it has one; without one it
// is fetched again.
TEST(CacheDecisionTest, ALimitedCopyIsRevalidatedByItsLastModified) {
  for (const bool withLm : {true, false}) {
    // The no-cache limits the copy even at age 0, so the fetch expected below cannot come from its
    // age.
    const std::string file = Cached((withLm ? kLm : "") + "Cache-Control: no-cache\r\nContent-Length: 4\r\n");
    const CacheDecision d = DecideJustWritten(Request(withLm ? kIms : ""), file);
    EXPECT_EQ(d.action, CacheDecision::kFetch);
    EXPECT_EQ(d.revalidate, withLm);
    // Set although the action is kFetch: here the flag tells what the client may get later, not
    // that the answer is ready.
    EXPECT_EQ(d.notModified, withLm) << "the client's own 304 once the origin confirms";
  }
}

TEST(CacheDecisionTest, BusyAndUnreadableCopiesAreFetchedEvenInCacheOnlyMode) {
  const std::string file = Cached();
  for (bool only : {false, true}) {
    CacheRules rules;
    rules.cacheOnly = only;
    rules.defaultExpiryMinutes = 60;
    CachedCopy busy;
    busy.busy = true;
    EXPECT_EQ(DecideCache({Request(), false, false}, busy, rules).label, "Expires(Cache in Busy)");
    CachedCopy closed;
    // A copy that could not be opened is fetched under the plain label Create, so the label alone
    // does not tell a fetch from a serve.
    closed.opened = false;
    const CacheDecision d = DecideCache({Request(), false, false}, closed, rules);
    EXPECT_EQ(d.action, CacheDecision::kFetch);
    EXPECT_EQ(d.label, "Create");
  }
}

TEST(CacheDecisionTest, AHoldingConditionAnswers304FromTheCachedHeader) {
  const std::string file =
      "HTTP/1.0 200 Document follows\r\nConnection: keep-alive\r\nVia: 1.0 x\r\n" + kLm +
      "Content-Length: 4\r\n\r\nbody";
  const CacheDecision d = DecideJustWritten(Request(kIms), file);
  EXPECT_EQ(d.action, CacheDecision::kServe);
  EXPECT_TRUE(d.notModified);
  // The new status text keeps the old length: "200 Document follows" and "304 Not Modified" with
  // its four trailing spaces are both 20 characters. Connection and Via are dropped, while
  // Last-Modified and Content-Length stay.
  EXPECT_EQ(d.header, "HTTP/1.0 304 Not Modified    \r\n" + kLm + "Content-Length: 4\r\n\r\n");
  // Counted in the cached file, blank line included, not in the shorter rewritten header: it is
  // where the 4 body bytes begin.
  EXPECT_EQ(d.headerLength, file.size() - 4);
}

TEST(CacheDecisionTest, SelfRedirectsByLocationInsideTheUrl) {
  // Containment is enough, equality is not needed: this Location is only the leading part of the
  // requested URL, and its host differs in letter case.
  EXPECT_TRUE(IsSelfRedirect("GET http://H/a/b HTTP/1.1", "HTTP/1.1 302 x\r\nLocation: http://h/a\r\n"));
  EXPECT_TRUE(IsSelfRedirect("GET http://h/a HTTP/1.1", "HTTP/1.1 302 x\r\nLocation:\t/a\r\n"));
  EXPECT_FALSE(IsSelfRedirect("GET http://h/a HTTP/1.1", "HTTP/1.1 302 x\r\nLocation: http://h/b\r\n"));
  EXPECT_FALSE(IsSelfRedirect("GET http://h/a HTTP/1.1", "HTTP/1.1 302 x\r\n\r\n"));
  EXPECT_FALSE(IsSelfRedirect("GET http://h/a HTTP/1.1",
                              "HTTP/1.1 302 x\r\nLocation: " + std::string(1025, 'a') + "\r\n"));
}

TEST(ResumeRangeTest, TheRequestAsksForTheRestWithAValidator) {
  const std::string etagHeader = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n" + kLm + "Content-Length: 100\r\n\r\n";
  const std::string lmHeader = "HTTP/1.1 200 OK\r\n" + kLm + "Content-Length: 100\r\n\r\n";
  // Each file holds 40 of 100 body bytes. A resumed row asks from byte 40 wherever the client
  // wanted to start: for a start of 70, bytes 40 to 69 are fetched too, which leaves no gap in the
  // copy, and clientStart keeps the 70. The client's If-Range gives way to the cached validator,
  // the ETag before the Last-Modified. A range with an end, several ranges, or a start at 100,
  // past the last byte 99, is refused and the client's Range stays.
  struct Case {
    std::string lines;
    const std::string* header;
    bool resumed;
    std::string range, ifRange;
    std::int64_t start;
  } cases[] = {
      {"", &etagHeader, true, "bytes=40-", "\"v1\"", 0},
      {"If-Range: \"old\"\r\n", &etagHeader, true, "bytes=40-", "\"v1\"", 0},
      {"Range: bytes=10-\r\n", &etagHeader, true, "bytes=40-", "\"v1\"", 10},
      {"Range: bytes=40-\r\n", &etagHeader, true, "bytes=40-", "\"v1\"", 40},
      {"Range: bytes=70-\r\n", &etagHeader, true, "bytes=40-", "\"v1\"", 70},
      {"", &lmHeader, true, "bytes=40-", "Wed, 01 Jan 2020 00:00:00 GMT", 0},
      {"Range: bytes=0-9\r\n", &etagHeader, false, "bytes=0-9", "", 0},
      {"Range: bytes=1-,5-\r\n", &etagHeader, false, "bytes=1-,5-", "", 0},
      {"Range: bytes=100-\r\n", &etagHeader, false, "bytes=100-", "", 0},
  };
  for (const Case& c : cases) {
    std::string request = Request(c.lines);
    ResumePlan plan;
    const bool resumed = AddResumeRange(request, *c.header, c.header->size() + 40, &plan);
    EXPECT_EQ(resumed, c.resumed) << c.lines;
    std::string range, ifRange;
    FindHeaderValue(request, "Range", &range);
    FindHeaderValue(request, "If-Range", &ifRange);
    EXPECT_EQ(range, c.range) << c.lines;
    if (resumed) {
      EXPECT_EQ(ifRange, c.ifRange) << c.lines;
      EXPECT_EQ(plan.cachedBodySize, 40) << c.lines;
      EXPECT_EQ(plan.clientStart, c.start) << c.lines;
    }
  }
  // Without any validator a changed entity would be joined to the old part.
  std::string request = Request();
  ResumePlan plan;
  // This header is 40 bytes long, so a size of 80 again means 40 cached body bytes, and the
  // missing validator is what makes the difference from the cases above.
  EXPECT_FALSE(AddResumeRange(request, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 80, &plan));
  EXPECT_EQ(request, Request());
  ResumePlan from{40, 70, 100};
  // Both ends of Content-Range are inclusive, so 70 to 99 makes 30 bytes, the new Content-Length.
  // The 40 cached bytes do not show in the header, and the old reason phrase OK is kept.
  EXPECT_EQ(RangeHeaderFromCached(etagHeader, from),
            "HTTP/1.1 206 OK\r\nETag: \"v1\"\r\n" + kLm +
                "Content-Range: bytes 70-99/100\r\nContent-Length: 30\r\n\r\n");
}

}  // namespace
}  // namespace proxy
