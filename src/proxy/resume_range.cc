// The request for the rest of an interrupted cache file, the range header of a copy, and the
// check that an origin's partial answer begins where the copy ends.
#include "proxy/resume_range.h"

#include <cstdio>
#include <cstdlib>

#include "proxy/request_rewrite.h"

namespace proxy {
namespace {

// Reads the decimal digits at the front of `text` and puts their count in `used`, so that a caller
// can check what follows them. With no leading digit it fails and leaves both outputs alone.
bool ReadNumber(std::string_view text, std::int64_t* number, std::size_t* used) {
  std::size_t i = 0;
  std::int64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Tested before the multiplication, so n * 10 + 9 always fits and the signed value cannot
    // overflow.
    if (n > (INT64_MAX - 9) / 10) return false;
    n = n * 10 + (text[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  *number = n;
  *used = i;
  return true;
}

}  // namespace

bool AddResumeRange(std::string& request, std::string_view cachedHeader, std::uint64_t fileSize,
                    ResumePlan* plan) {
  // All the checks come before the first edit; that order is what leaves a refused request
  // unchanged.
  const std::size_t end = request.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string lengthText, etag, lastModified, range;
  std::int64_t length = 0;
  std::size_t used = 0;
  if (!FindHeaderValue(cachedHeader, "Content-Length", &lengthText) ||
      !ReadNumber(lengthText, &length, &used)) {
    return false;
  }
  const bool hasEtag = FindHeaderValue(cachedHeader, "ETag", &etag) && !etag.empty();
  const bool hasLm = FindHeaderValue(cachedHeader, "Last-Modified", &lastModified) &&
                     !lastModified.empty();
  if (!hasEtag && !hasLm) return false;
  // `cachedHeader` has to be the block that the file starts with, since what is left counts as
  // body: 1500 bytes with a header of 300 give K = 1200.
  const std::int64_t k = static_cast<std::int64_t>(fileSize - cachedHeader.size());
  std::int64_t n = 0;
  const bool hasRange = FindHeaderValue(request, "Range", &range);
  if (hasRange) {
    // One open range only: "bytes=N-".
    std::string_view asked(range);
    if (asked.substr(0, 6) != "bytes=") return false;
    asked.remove_prefix(6);
    if (!ReadNumber(asked, &n, &used) || asked.substr(used) != "-") return false;
    if (n >= length) return false;
  }
  RemoveHeaderLines(request, "If-Range", true);
  AddHeaderLine(request, "If-Range: " + (hasEtag ? etag : lastModified) + "\r\n");
  // A client that asked for exactly K already sent the right line. With K = 1200 and N = 200 the
  // line becomes "bytes=1200-", and N is kept in the plan.
  if (!hasRange || n != k) {
    RemoveHeaderLines(request, "Range", true);
    AddHeaderLine(request, "Range: bytes=" + std::to_string(k) + "-\r\n");
  }
  plan->cachedBodySize = k;
  plan->clientStart = n;
  plan->length = length;
  return true;
}

std::string RangeHeaderFromCached(std::string_view cachedHeader, const ResumePlan& plan) {
  std::string header(cachedHeader);
  if (const std::size_t at = header.find(" 200 "); at != std::string::npos)
    header.replace(at, 5, " 206 ");
  RemoveHeaderLines(header, "Content-Length", true);
  char lines[160];
  // With N = 200 and L = 5000 this gives "bytes 200-4999/5000" and a length of 4800; the last
  // position is inclusive, hence L - 1. Four 64-bit numbers and the fixed text fit in 160
  // characters.
  std::snprintf(lines, sizeof lines, "Content-Range: bytes %lld-%lld/%lld\r\nContent-Length: %lld\r\n",
                static_cast<long long>(plan.clientStart), static_cast<long long>(plan.length - 1),
                static_cast<long long>(plan.length),
                static_cast<long long>(plan.length - plan.clientStart));
  AddHeaderLine(header, lines);
  return header;
}

bool RangeStartsAt(std::string_view header, std::int64_t start) {
  std::string value;
  if (!FindHeaderValue(header, "Content-Range", &value)) return false;
  std::string_view v(value);
  if (v.substr(0, 6) != "bytes ") return false;
  v.remove_prefix(6);
  std::int64_t first = 0;
  std::size_t used = 0;
  return ReadNumber(v, &first, &used) && first == start;
}

}  // namespace proxy
