// Scanning request paths character by character. In code page 932 a lead byte and the byte after
// it form one character, so a second byte that happens to be '\\', '~' or a letter is never taken
// for a character of its own; in any other ANSI code page every byte is a character. Positions
// given to these helpers must be character boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win32/text_cp932.h"

namespace server {

class AnsiScan {
 public:
  // The code page of this process (code page 932 on a Japanese system).
  AnsiScan() : cp932_(cp932::AnsiIsCp932()) {}
  explicit AnsiScan(bool cp932) : cp932_(cp932) {}

  bool Cp932() const { return cp932_; }

  // The boundary after the character that begins at i.
  std::size_t Next(std::string_view text, std::size_t i) const {
    return cp932_ ? cp932::NextBoundary(text, i) : i + 1;
  }

  // The first character c at or after `from`, searching no further than the first character
  // `stop` (none when stop is 0); npos when there is none.
  std::size_t Find(std::string_view text, char c, std::size_t from = 0, char stop = 0) const {
    for (std::size_t i = from; i < text.size(); i = Next(text, i)) {
      if (text[i] == c) return i;
      if (stop != 0 && text[i] == stop) break;
    }
    return std::string_view::npos;
  }

  // Every single-byte '\\' becomes '/'.
  void BackslashesToSlashes(std::string& text) const {
    for (std::size_t i = 0; i < text.size(); i = Next(text, i)) {
      if (text[i] == '\\') text[i] = '/';
    }
  }

  // ASCII letters lower-cased; the second byte of a character is left as it is.
  std::string LowerAscii(std::string_view text) const {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); i = Next(out, i)) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + ('a' - 'A'));
    }
    return out;
  }

 private:
  bool cp932_;
};

}  // namespace server
