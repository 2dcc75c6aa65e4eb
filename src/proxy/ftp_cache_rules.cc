// The rules that let a cached ftp:// response answer a request, or name the reason it goes to
// the FTP server.
#include "proxy/ftp_cache_rules.h"

#include <charconv>

#include "http_text/http_date.h"
#include "proxy/request_rewrite.h"

namespace proxy {
namespace {

// Decides from a copy's first block, its file times and the request's date whether the copy may
// answer. The settings and the request are first turned into a clock; the rules then run in a
// fixed order, and the first that fails names the reason for the re-fetch. A copy that is current
// for the client is rewritten to a 304 on the way, which a later rule can still take back. Dates
// use 0 for a missing header.
std::int64_t DateOf(std::string_view block, std::string_view name) {
  std::string value;
  if (!FindHeaderValue(block, name, &value)) return 0;
  return http_text::ParseHeaderDate(std::string(name) + ": " + value);
}

// A length of digits alone; one that does not fit counts as none.
bool DigitsValue(const std::string& text, std::int64_t* value) {
  // from_chars would take a leading minus, so anything but digits is turned away first; overflow
  // shows in `ec`.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, *value);
  return read.ec == std::errc{} && read.ptr == end;
}

}  // namespace

FtpCacheVerdict JudgeFtpCopy(FtpCachedCopy& copy, const FtpCacheClock& clock) {
  FtpCacheVerdict verdict;
  const std::size_t headerEnd = copy.block.find("\r\n\r\n");
  // The view includes the blank line, so its size is also the file offset where the body starts.
  const std::string_view header(copy.block.data(), headerEnd == std::string::npos ? copy.block.size() : headerEnd + 4);
  const std::int64_t modified = DateOf(header, "Last-Modified");
  const std::int64_t since = clock.ifModifiedSince;
  const std::int64_t age = clock.now - copy.fileTime;
  // A copy without a whole header block is no response to send.
  if (headerEnd == std::string::npos) {
    verdict.refetch = "Expires(CacheFile Headers Not Complete)";
    return verdict;
  }
  // A copy stays fresh for a fraction of the age it had when stored: modified at 1000, stored at
  // 11000 and factor 0.2 make it expire after 13000.
  if (since != 0 && modified != 0 && clock.expiryCheck && modified < copy.fileTime &&
      static_cast<double>(clock.now) >
          static_cast<double>(copy.fileTime) +
              static_cast<double>(copy.fileTime - modified) * clock.lastModifiedFactor) {
    verdict.refetch = "Expires(LastModified)";
    return verdict;
  }
  if (since != 0 && modified != 0 && since >= modified) {
    const std::size_t ok = copy.block.find("200 ");
    if (ok != std::string::npos && ok < headerEnd) {
      // The replacement has the same length, so `headerEnd` and the header's size stay right.
      copy.block.replace(ok, 4, "304 ");
      verdict.headerOnly = true;
    }
  }
  if (modified == 0 && age >= clock.defaultExpirySeconds) {
    verdict.refetch = "Expires(Default)";
    return verdict;
  }
  std::string length;
  std::int64_t bodyLength = 0;
  if (FindHeaderValue(header, "Content-Length", &length) && DigitsValue(length, &bodyLength)) {
    const std::int64_t expected = static_cast<std::int64_t>(header.size()) + bodyLength;
    // With a 200-byte header and Content-Length 1000, a 700-byte file is interrupted and resumes
    // at 500. A complete 1200-byte file is re-fetched too, with offset 1000, to check its date.
    if (expected >= copy.fileSize) {
      verdict.refetch = expected == copy.fileSize ? "Expires(CheckModifiedDate)" : "Expires(InterruptedData)";
      verdict.headerOnly = false;
      verdict.resume = true;
      verdict.resumeOffset = modified != 0 ? copy.fileSize - static_cast<std::int64_t>(header.size()) : 0;
      verdict.expectedLength = bodyLength;
      verdict.lastModified = modified;
      return verdict;
    }
  }
  // Only copies with a Last-Modified get this far at that age; those without one left above.
  if (since == 0 && age >= clock.defaultExpirySeconds) {
    verdict.refetch = "Expires(Default w/no If-Modified-Since)";
    return verdict;
  }
  return verdict;
}

FtpCacheClock FtpCacheClockFor(const shell::Settings& s, std::string_view request, std::int64_t now) {
  FtpCacheClock clock;
  clock.now = now;
  std::string since;
  if (FindHeaderValue(request, "If-Modified-Since", &since))
    clock.ifModifiedSince = http_text::ParseHeaderDate("If-Modified-Since: " + since);
  clock.expiryCheck = s.CacheExpiryCheck;
  clock.lastModifiedFactor = s.CacheLastModifiedFactor;
  // The setting is in minutes; it is widened before the multiplication so that the product cannot
  // overflow an int.
  clock.defaultExpirySeconds = static_cast<std::int64_t>(s.CacheDefaultExpiry) * 60;
  return clock;
}

void RemoveIfModifiedSince(std::string& request) {
  std::size_t at = request.find("If-modified-");
  if (at == std::string::npos) at = request.find("If-Modified-");
  if (at == std::string::npos) return;
  std::size_t end = request.find('\n', at);
  end = end == std::string::npos ? request.size() : end + 1;
  request.erase(at, end - at);
}

}  // namespace proxy
