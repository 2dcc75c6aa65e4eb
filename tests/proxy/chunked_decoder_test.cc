// The chunked decoder fed an origin's body in every split, and the bodies it refuses.
#include <gtest/gtest.h>

#include <string>

#include "proxy/chunked_decoder.h"

namespace {

using proxy::ChunkedDecoder;

TEST(ChunkedDecoderTest, AnySplitOfTheBytesGivesTheSameBody) {
  const std::string wire = "6\r\nfirst \r\n7;ext=1\r\nsecond \r\nA \r\n0123456789\r\n0\r\n"
                           "Trailer: x\r\n\r\nNEXT";
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    ChunkedDecoder decoder;
    std::string body;
    auto data = [&](std::string_view piece) { body += piece; };
    std::size_t used = 0;
    ChunkedDecoder::State state = decoder.Feed(std::string_view(wire).substr(0, cut), data, &used);
    std::size_t total = used;
    if (state == ChunkedDecoder::State::kBody) {
      state = decoder.Feed(std::string_view(wire).substr(cut), data, &used);
      total += used;
    }
    ASSERT_EQ(state, ChunkedDecoder::State::kDone) << cut;
    EXPECT_EQ(body, "first second 0123456789") << cut;
    EXPECT_EQ(total, wire.size() - 4) << "the bytes after the body are not the body's";
  }
}

TEST(ChunkedDecoderTest, BrokenFramingIsRefused) {
  for (const char* wire : {"zz\r\nabc\r\n", "3\r\nabcdef\r\n", "\r\n", "fffffffffffffffff\r\n"}) {
    ChunkedDecoder decoder;
    EXPECT_EQ(decoder.Feed(wire, [](std::string_view) {}), ChunkedDecoder::State::kBroken) << wire;
  }
  // A size line without end is refused once it is longer than any real one.
  ChunkedDecoder decoder;
  EXPECT_EQ(decoder.Feed(std::string(5000, '1'), [](std::string_view) {}),
            ChunkedDecoder::State::kBroken);
}

}  // namespace
