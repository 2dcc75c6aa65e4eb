// The proxy cache's rules, in their order: whether a cached response answers the request, or the
// reason it is fetched again.
#include "proxy/cache_decision.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "http_text/http_date.h"
#include "proxy/request_rewrite.h"
#include "proxy/response_freshness.h"
#include "text/ascii.h"

namespace proxy {
namespace {

// A header's date; 0 when it is absent or unreadable.
std::int64_t DateOf(std::string_view block, std::string_view name, bool* present) {
  std::string value;
  *present = FindHeaderValue(block, name, &value);
  // The flag separates a missing header from one whose date cannot be read, as both give 0.
  if (!*present) return 0;
  return http_text::ParseHeaderDate(std::string(name) + ": " + value);
}

// Without a line end, find gives npos and the whole text is returned.
std::string_view StatusLine(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Returns the offset just past the blank line and takes whichever ending finishes first. In
// "HTTP/1.0 200 OK\n\nabc\r\n\r\n" the "\n\n" ends at 17 and the "\r\n\r\n" at 24, so the result
// is 17 and the later one belongs to the body.
std::size_t ResponseHeaderEnd(std::string_view text) {
  std::size_t best = std::string_view::npos;
  for (std::string_view end : {"\r\n\r\n", "\n\n", "\r\r"}) {
    const std::size_t at = text.find(end);
    if (at != std::string_view::npos && (best == std::string_view::npos || at + end.size() < best))
      best = at + end.size();
  }
  return best;
}

bool IsSelfRedirect(std::string_view request, std::string_view response) {
  const std::size_t at = response.find("\nLocation:");
  if (at == std::string_view::npos) return false;
  std::string_view location = response.substr(at + 10);
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t'))
    location.remove_prefix(1);
  location = location.substr(0, location.find_first_of("\r\n"));
  if (location.size() >= 1025 || location.empty()) return false;
  std::string_view line = request.substr(0, request.find_first_of("\r\n"));
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view url = line.substr(blank + 1);
  // Without a second blank, find gives npos and the minimum becomes 1024, which also caps a long
  // URL.
  url = url.substr(0, std::min<std::size_t>(url.find(' '), 1024));
  return ascii::Lowered(url).find(ascii::Lowered(location)) != std::string::npos;
}

CacheDecision DecideCache(const CacheRequest& request, const CachedCopy& copy,
                          const CacheRules& rules) {
  // Filled in as the rules go along. Fields set by an earlier step stay set when a later rule
  // decides to fetch, so the header and lastModified can accompany a kFetch.
  CacheDecision d;
  const bool only = rules.cacheOnly;
  auto fetch = [&d](const char* label) {
    d.action = CacheDecision::kFetch;
    d.label = label;
    return d;
  };
  auto notInCache = [&d]() {
    d.action = CacheDecision::kNotInCache;
    return d;
  };
  const std::string_view block = request.block;
  std::string value;
  // Comes first and holds in cache-only mode too, since a file still being written may be
  // incomplete.
  if (copy.busy) return fetch("Expires(Cache in Busy)");
  if (!only && request.head) return fetch("Expires(Head Request)");
  if (!only && request.options) return fetch("Expires(Options Request)");
  if (!only && FindHeaderValue(block, "Authorization", &value))
    return fetch("Expires(Authorization)");
  const bool pragma = FindHeaderValue(block, "Pragma", &value);
  if (!only && rules.noCache && pragma && ascii::StartsWithIgnoringCase(value, "No-Cache"))
    return fetch("Expires(Pragma: No-Cache)");
  if (!only && rules.noCache && !pragma && FindHeaderValue(block, "Cache-control", &value) &&
      ascii::Lowered(value).find("no-cache") != std::string::npos) {
    return fetch("Expires(Cache-control: no-cache)");
  }
  if (!copy.opened) return fetch(kCreateLabel);
  const std::string_view first = copy.first;
  // Serving a stored redirect that points back to the requested URL would send the client round in
  // a loop. Other modes fetch these redirects again further down.
  if (only) {
    const std::string_view status = StatusLine(first);
    if ((status.find(" 302 ") != std::string_view::npos ||
         status.find(" 301 ") != std::string_view::npos ||
         status.find(" 303 ") != std::string_view::npos) &&
        IsSelfRedirect(block, first)) {
      return notInCache();
    }
  }
  if (copy.size == 0) return only ? notInCache() : fetch("Expires(CacheFile size is Zero)");
  // A response of version 0.9 has no header block.
  const bool http09 = first.substr(0, 5) != "HTTP/";
  if (!http09) {
    d.headerLength = ResponseHeaderEnd(first);
    if (d.headerLength == std::string_view::npos) {
      // Clears npos so that it is not handed to the caller as a length.
      d.headerLength = 0;
      return only ? notInCache() : fetch("Expires(CacheFile Headers Not Complete)");
    }
  }
  // The rules below read this untouched view, while d.header is the edited copy meant for sending.
  // For version 0.9 the view is empty.
  const std::string_view cached = first.substr(0, d.headerLength);
  d.header = std::string(cached);
  RemoveHeaderLines(d.header, "Connection", true);
  RemoveHeaderLines(d.header, "Via", true);
  if (!only && FindHeaderValue(cached, "Pragma", &value) &&
      ascii::Lowered(value).find("no-cache") != std::string::npos) {
    return fetch("Expires(CacheFile includes Pragma: no-cache)");
  }
  if (!only) {
    const std::string_view status = StatusLine(cached);
    if (status.find(" 302 ") != std::string_view::npos) return fetch("Expires(Reponse 302)");
    if (status.find(" 301 ") != std::string_view::npos) return fetch("Expires(Reponse 301)");
    if (status.find(" 303 ") != std::string_view::npos) return fetch("Expires(Reponse 303)");
  }
  bool hasIms = false, hasLm = false;
  const std::int64_t ims = DateOf(block, "If-Modified-Since", &hasIms);
  const std::int64_t lm = DateOf(cached, "Last-Modified", &hasLm);
  if (hasLm) FindHeaderValue(cached, "Last-Modified", &d.lastModified);
  const bool range = FindHeaderValue(block, "Range", &value);
  // The older the document was when stored, the longer the copy lasts. With Last-Modified 400,
  // file time 1000 and factor 0.5 the limit is 1000 + 600 * 0.5 = 1300, so it is fetched from 1301
  // on. Requiring lm < fileTime keeps the added span positive.
  if (!only && hasIms && hasLm && rules.expiryCheck && lm < copy.fileTime &&
      static_cast<double>(rules.now) >
          static_cast<double>(copy.fileTime) +
              static_cast<double>(copy.fileTime - lm) * rules.lastModifiedFactor) {
    return fetch("Expires(LastModified)");
  }
  if (!only && hasIms && hasLm && ims >= lm) {
    // The client's copy is current: the cached header answers as a 304.
    if (const std::size_t at = d.header.find("200 "); at != std::string::npos)
      d.header.replace(at, 4, "304 ");
    // The new text is padded to the same 16 characters, so the header keeps its length.
    if (const std::size_t at = d.header.find("Document follows"); at != std::string::npos)
      d.header.replace(at, 16, "Not Modified    ");
    // Not a final answer: the rules below can still ask for a fetch with this flag set.
    d.notModified = true;
  }
  std::string length;
  std::int64_t expected = 0;
  // A length that is no number, or too long to be one, counts as none.
  if (!only && FindHeaderValue(cached, "Content-Length", &length) &&
      std::from_chars(length.data(), length.data() + length.size(), expected).ec == std::errc{} &&
      expected >= 0) {
    // The file holds header and body, so both lengths count: a 200-byte header with Content-Length
    // 1000 needs 1200 bytes, and a 900-byte file is interrupted. Excluding negative lengths above
    // keeps the unsigned cast from giving a huge number.
    if (copy.size < static_cast<std::uint64_t>(expected) + d.headerLength) {
      d.interrupted = true;
      return fetch("Expires(InterruptedData)");
    }
  }
  // A client without a copy of its own gets the cached one only after the origin has confirmed it
  // by its Last-Modified.
  if (!only && !hasIms && hasLm && !range) {
    d.revalidate = true;
    return fetch("Expires(Cache Staled)");
  }
  // After the rule above, this is left with copies that have no Last-Modified. At 60 minutes, an
  // age of 3600 seconds is fetched and 3599 is not.
  if (!only && (!hasIms || !hasLm) && !range &&
      rules.now - copy.fileTime >= rules.defaultExpiryMinutes * 60) {
    return fetch("Expires(Default)");
  }
  if (!only && range) return fetch("Expires(Range Request)");
  // The origin's own limits only ever shorten a copy's life: a copy it marks no-cache, or
  // whose own lifetime ran out, is confirmed first (or fetched again, with nothing to confirm
  // it by). A client's own 304 stays a 304 once the origin confirms the copy.
  if (!only) {
    const Freshness freshness = ReadFreshness(cached, copy.fileTime, rules.now);
    if (freshness.noCache || freshness.stale) {
      // Only a copy with a Last-Modified can be confirmed; any other is fetched whole. If both
      // conditions hold, the no-cache label wins.
      d.revalidate = hasLm;
      return fetch(freshness.noCache ? kNoCacheLabel : kStaleLabel);
    }
  }
  // Cache-only mode gets here without any age test.
  d.action = CacheDecision::kServe;
  return d;
}

}  // namespace proxy
