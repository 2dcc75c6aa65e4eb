// The resume of an interrupted cache file: the request for a response whose cached copy stops
// short of its Content-Length is turned into a request for the rest, with a validator that makes
// the origin send the whole response again when its entity changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace proxy {

struct ResumePlan {
  std::int64_t cachedBodySize = 0;  // K: body bytes in the cache file
  std::int64_t clientStart = 0;     // N: the client's first byte (0 without a Range)
  std::int64_t length = 0;          // L: the cached Content-Length
};

// Edits `request` (a whole header block) into the resume and fills `plan`; false, with the
// request unchanged, when it cannot be resumed: a Range of several or closed ranges, one that
// starts at or past the response's end, or a cached response with neither ETag nor
// Last-Modified (without a validator a changed entity would be joined to the old part). The
// If-Range sent is the cached ETag, else the cached Last-Modified; the Range "bytes=K-" unless
// the client asked for K on.
bool AddResumeRange(std::string& request, std::string_view cachedHeader, std::uint64_t fileSize,
                    ResumePlan* plan);

// The header block that answers a client's open range from N of a cached response: its first
// " 200 " becomes " 206 ", its Content-Length gives way to the Content-Range and the new length.
std::string RangeHeaderFromCached(std::string_view cachedHeader, const ResumePlan& plan);

// Whether a 206 header block's Content-Range starts at `start`.
bool RangeStartsAt(std::string_view header, std::int64_t start);

}  // namespace proxy
