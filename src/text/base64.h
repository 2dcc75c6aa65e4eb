// Base64 as Basic credentials carry it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base64 {

// The value of one character of the alphabet; -1 for any other ('=' among them).
constexpr int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The bytes of `text` up to its first character outside the alphabet (the padding, a blank or
// the end of the token), at most `most` of them; a last group that does not fill a byte is
// dropped.
inline std::string Decode(std::string_view text, std::size_t most = std::string::npos) {
  std::string out;
  out.reserve(std::min(text.size() / 4 * 3 + 2, most));
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = Value(c);
    if (value < 0) break;
    bits = ((bits << 6) | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
    count += 6;
    if (count >= 8) {
      if (out.size() == most) break;
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace base64
