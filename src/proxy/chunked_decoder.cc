// The chunked coding of an origin's body, decoded as it arrives in a fixed amount of memory.
#include "proxy/chunked_decoder.h"

#include "text/ascii.h"

namespace proxy {
namespace {

// The chunk size at the start of a size line (extensions after ';' ignored); false when there is
// no hexadecimal number, or one too large to be a size.
bool ChunkSize(std::string_view line, std::uint64_t* size) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::size_t at = 0;
  *size = 0;
  for (; at < line.size(); ++at) {
    const int digit = ascii::HexValue(line[at]);
    if (digit < 0) break;
    if (*size >> 60) return false;
    *size = *size * 16 + static_cast<std::uint64_t>(digit);
  }
  if (at == 0) return false;
  const std::string_view rest = line.substr(at);
  return rest.find_first_not_of(" \t") == std::string_view::npos ||
         rest[rest.find_first_not_of(" \t")] == ';';
}

}  // namespace

ChunkedDecoder::State ChunkedDecoder::Feed(std::string_view bytes,
                                           const std::function<void(std::string_view)>& data,
                                           std::size_t* used) {
  std::size_t at = 0;
  auto takeLine = [&]() -> bool {  // true once line_ holds a whole line
    while (at < bytes.size()) {
      const char c = bytes[at++];
      line_ += c;
      if (c == '\n') return true;
      if (line_.size() > kLineMax) {
        step_ = Step::kBroken;
        return false;
      }
    }
    return false;
  };
  while (at < bytes.size() && step_ != Step::kDone && step_ != Step::kBroken) {
    switch (step_) {
      case Step::kSizeLine:
        if (!takeLine()) break;
        if (!ChunkSize(line_, &left_)) {
          step_ = Step::kBroken;
          break;
        }
        line_.clear();
        step_ = left_ == 0 ? Step::kTrailer : Step::kData;
        break;
      case Step::kData: {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(left_, bytes.size() - at));
        data(bytes.substr(at, n));
        at += n;
        left_ -= n;
        if (left_ == 0) step_ = Step::kDataEnd;
        break;
      }
      case Step::kDataEnd:
        if (!takeLine()) break;
        step_ = line_ == "\r\n" || line_ == "\n" ? Step::kSizeLine : Step::kBroken;
        line_.clear();
        break;
      case Step::kTrailer:
        if (!takeLine()) break;
        step_ = line_ == "\r\n" || line_ == "\n" ? Step::kDone : Step::kTrailer;
        line_.clear();
        break;
      case Step::kDone:
      case Step::kBroken:
        break;
    }
  }
  if (used != nullptr) *used = at;
  if (step_ == Step::kDone) return State::kDone;
  if (step_ == Step::kBroken) return State::kBroken;
  return State::kBody;
}

}  // namespace proxy
