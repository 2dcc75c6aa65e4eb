// The stored copies a changing request retires: the request's own URL and the same-host
// Location and Content-Location of its answer.
#include "proxy/cache_invalidation.h"

#include "proxy/request_rewrite.h"
#include "text/ascii.h"

namespace proxy {
namespace {

// The scheme and authority of an absolute URL ("http://host:port"), lower-cased; empty when
// the URL is not absolute.
std::string Origin(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return "";
  const std::size_t pathAt = url.find_first_of("/?#", scheme + 3);
  return ascii::Lowered(url.substr(0, pathAt));
}

std::string GetLine(std::string_view url) { return "GET " + std::string(url) + " HTTP/1.1"; }

}  // namespace

bool IsUnsafeMethod(std::string_view requestLine) {
  for (std::string_view method : {"POST ", "PUT ", "DELETE ", "PATCH "}) {
    if (ascii::StartsWithIgnoringCase(requestLine, method)) return true;
  }
  return false;
}

std::vector<std::string> InvalidatedRequests(std::string_view requestLine, int status,
                                             std::string_view responseHead) {
  std::vector<std::string> requests;
  if (!IsUnsafeMethod(requestLine) || status < 200 || status >= 400) return requests;
  std::string_view url = requestLine.substr(requestLine.find(' ') + 1);
  url = url.substr(0, url.find(' '));
  const std::string origin = Origin(url);
  if (origin.empty()) return requests;
  requests.push_back(GetLine(url));
  for (const char* name : {"Location", "Content-Location"}) {
    std::string value;
    if (!FindHeaderValue(responseHead, name, &value) || value.empty() ||
        value.find_first_of(" \t") != std::string::npos) {
      continue;
    }
    if (value.front() == '/' && (value.size() < 2 || value[1] != '/')) {
      requests.push_back(GetLine(origin + value));
    } else if (Origin(value) == origin) {
      requests.push_back(GetLine(value));
    }
  }
  return requests;
}

}  // namespace proxy
