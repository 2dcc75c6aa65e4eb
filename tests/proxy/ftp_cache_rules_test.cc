// The ftp cache rules on a cached copy and a few times: which reason sends the request to the
// FTP server, in the rules' order, the 304 rewrite of a copy that meets the client's condition,
// the resume that a copy with a Content-Length prepares, and the password kept out of the log.
#include <gtest/gtest.h>

#include <string>

#include "http_text/http_date.h"
#include "proxy/ftp_cache_rules.h"
#include "proxy/ftp_request.h"

namespace {

using proxy::FtpCacheClock;
using proxy::FtpCachedCopy;
using proxy::JudgeFtpCopy;

constexpr std::int64_t kFileTime = 1'700'000'000;
constexpr std::int64_t kModified = kFileTime - 1000;  // Last-Modified of the cached response

std::string Header(bool lastModified, int length) {
  std::string h = "HTTP/1.0 200 OK\r\nMIME-Version: 1.0\r\n";
  if (lastModified) h += "Last-Modified: " + http_text::FormatHeaderDate(kModified) + "\r\n";
  if (length >= 0) h += "Content-Length: " + std::to_string(length) + "\r\n";
  return h + "\r\n";
}

FtpCachedCopy Copy(const std::string& header, int bodyBytes) {
  FtpCachedCopy copy;
  copy.block = header + std::string(bodyBytes, 'x');
  copy.fileSize = static_cast<std::int64_t>(copy.block.size());
  copy.fileTime = kFileTime;
  return copy;
}

FtpCacheClock Clock(std::int64_t age, std::int64_t since, std::int64_t expiryMinutes = 10) {
  FtpCacheClock clock;
  clock.now = kFileTime + age;
  clock.ifModifiedSince = since;
  clock.lastModifiedFactor = 0.2;
  clock.defaultExpirySeconds = expiryMinutes * 60;
  return clock;
}

TEST(FtpCacheRules, EachRuleInItsOrder) {
  struct Case {
    const char* what;
    bool lastModified;
    int length;  // -1: no Content-Length
    int body;
    std::int64_t age;
    std::int64_t since;
    const char* label;  // "" : the copy answers
  } cases[] = {
      // Older than its Last-Modified age times the factor (1000 s x 0.2), the client asks IMS.
      {"last modified", true, 5, 5, 201, kModified, "Expires(LastModified)"},
      {"young with IMS, complete", true, 5, 5, 100, kModified, "Expires(CheckModifiedDate)"},
      {"no Last-Modified, old", false, 5, 5, 600, 0, "Expires(Default)"},
      {"no Last-Modified, young, complete", false, 5, 5, 10, 0, "Expires(CheckModifiedDate)"},
      {"cut short", true, 10, 4, 10, 0, "Expires(InterruptedData)"},
      {"longer than its length, old, no IMS", true, 3, 5, 600, 0, "Expires(Default w/no If-Modified-Since)"},
      {"longer than its length, young", true, 3, 5, 10, 0, ""},
      {"no length, young, no IMS", true, -1, 5, 10, 0, ""},
      {"no length, old, IMS", true, -1, 5, 100, kModified - 5, ""},
  };
  for (const Case& c : cases) {
    FtpCachedCopy copy = Copy(Header(c.lastModified, c.length), c.body);
    EXPECT_EQ(JudgeFtpCopy(copy, Clock(c.age, c.since)).refetch, c.label) << c.what;
  }
}

TEST(FtpCacheRules, ACompleteCopyGoesToTheLibraryWithItsEndAsTheResumeOffset) {
  const std::string header = Header(true, 5);
  FtpCachedCopy copy = Copy(header, 5);
  const auto verdict = JudgeFtpCopy(copy, Clock(10, 0));
  EXPECT_EQ(verdict.refetch, "Expires(CheckModifiedDate)");
  EXPECT_TRUE(verdict.resume);
  EXPECT_EQ(verdict.resumeOffset, 5);
  EXPECT_EQ(verdict.expectedLength, 5);
  EXPECT_EQ(verdict.lastModified, kModified);
  // Without a Last-Modified nothing can show the copy unchanged: the offset is 0, a whole fetch.
  FtpCachedCopy undated = Copy(Header(false, 5), 3);
  const auto whole = JudgeFtpCopy(undated, Clock(10, 0));
  EXPECT_EQ(whole.refetch, "Expires(InterruptedData)");
  EXPECT_EQ(whole.resumeOffset, 0);
}

TEST(FtpCacheRules, ACopyMeetingTheConditionAnswers304WithItsHeaderBlock) {
  FtpCachedCopy copy = Copy(Header(true, -1), 5);
  const auto verdict = JudgeFtpCopy(copy, Clock(10, kModified + 1));
  EXPECT_EQ(verdict.refetch, "");
  EXPECT_TRUE(verdict.headerOnly);
  EXPECT_EQ(copy.block.substr(0, 16), "HTTP/1.0 304 OK\r");
}

TEST(FtpCacheRules, ATornCopyIsFetchedAgain) {
  FtpCachedCopy copy = Copy("HTTP/1.0 200 OK\r\nContent-", 0);
  EXPECT_NE(JudgeFtpCopy(copy, Clock(10, 0)).refetch, "");
}

TEST(FtpCacheRules, ALengthThatDoesNotFitCountsAsMissing) {
  for (const char* length : {"99999999999999999999", "9223372036854775808", "12x", ""}) {
    FtpCachedCopy copy = Copy("HTTP/1.0 200 OK\r\nContent-Length: " + std::string(length) + "\r\n\r\n", 5);
    const auto verdict = JudgeFtpCopy(copy, Clock(10, 0));
    EXPECT_EQ(verdict.refetch, "") << length;
    EXPECT_FALSE(verdict.resume) << length;
  }
}

TEST(FtpCacheRules, TheSettingsFactorIsAlreadyAFraction) {
  shell::Settings s;
  s.CacheLastModifiedFactor = 0.2;  // as the store's 20 loads
  s.CacheExpiryCheck = 1;
  s.CacheDefaultExpiry = 10;
  const std::string request =
      "GET ftp://h/f HTTP/1.1\r\nIf-Modified-Since: " + http_text::FormatHeaderDate(kModified) + "\r\n\r\n";
  const FtpCacheClock clock = proxy::FtpCacheClockFor(s, request, kFileTime + 201);
  EXPECT_DOUBLE_EQ(clock.lastModifiedFactor, 0.2);
  EXPECT_EQ(clock.ifModifiedSince, kModified);
  EXPECT_EQ(clock.defaultExpirySeconds, 600);
  // 201 s after a copy whose Last-Modified was 1000 s older than it: past 1000 x 0.2.
  FtpCachedCopy copy = Copy(Header(true, 5), 5);
  EXPECT_EQ(JudgeFtpCopy(copy, clock).refetch, "Expires(LastModified)");
}

TEST(FtpCacheRules, AResumeDropsTheRequestsIfModifiedSince) {
  std::string request = "GET ftp://h/f HTTP/1.1\r\nIf-Modified-Since: x\r\nHost: h\r\n\r\n";
  proxy::RemoveIfModifiedSince(request);
  EXPECT_EQ(request, "GET ftp://h/f HTTP/1.1\r\nHost: h\r\n\r\n");
}

TEST(FtpLogLine, TheUrlsPasswordIsAStar) {
  EXPECT_EQ(proxy::FtpLogLine("GET ftp://u:secret@h:21/f HTTP/1.1"), "GET ftp://u:*@h:21/f HTTP/1.1");
  EXPECT_EQ(proxy::FtpLogLine("GET ftp://u@h/f HTTP/1.1"), "GET ftp://u@h/f HTTP/1.1");
  EXPECT_EQ(proxy::FtpLogLine("GET ftp://h/a:b@c HTTP/1.1"), "GET ftp://h/a:b@c HTTP/1.1");
  EXPECT_EQ(proxy::FtpLogLine("GET FTP://u:p:q@h/ HTTP/1.0"), "GET FTP://u:*@h/ HTTP/1.0");
}

}  // namespace
