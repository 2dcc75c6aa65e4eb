// The chunked transfer coding of an origin's response body, decoded as the bytes arrive, in a
// fixed amount of memory whatever chunk sizes the origin names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace proxy {

class ChunkedDecoder {
 public:
  enum class State { kBody, kDone, kBroken };

  // Feeds received bytes; `data` gets each piece of the decoded body. Returns kDone once the last
  // chunk and the trailers have ended (`*used` then tells how many of the bytes belonged to the
  // body), kBroken for a size line that is no hexadecimal number or a chunk not followed by its
  // line end.
  State Feed(std::string_view bytes, const std::function<void(std::string_view)>& data,
             std::size_t* used = nullptr);

 private:
  enum class Step { kSizeLine, kData, kDataEnd, kTrailer, kDone, kBroken };
  static constexpr std::size_t kLineMax = 4096;
  Step step_ = Step::kSizeLine;
  std::uint64_t left_ = 0;
  std::string line_;
};

}  // namespace proxy
