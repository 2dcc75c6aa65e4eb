// Texts in the window layer are ANSI bytes, as the system's settings and registry hold them. The
// process installs the conversion of its code page once at start (on a Japanese system CP932);
// backends convert at the toolkit boundary only, and every cut of a text (buffer sizes, text
// limits, the tray tip) keeps whole double-byte characters. Without a codec, bytes pass unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace owl {

struct AnsiCodec {
  std::function<std::string(std::string_view ansi)> toUtf8;
  std::function<std::string(std::string_view utf8)> fromUtf8;
  std::function<bool(unsigned char c)> isLeadByte;  // first byte of a two-byte character
};

// Install before the first window is made; not safe against concurrent conversions.
void SetAnsiCodec(AnsiCodec codec);

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
bool IsAnsiLeadByte(unsigned char c);

// The longest prefix of at most maxBytes bytes that does not split a two-byte character.
std::string_view CutAnsi(std::string_view text, std::size_t maxBytes);

// Copies a text into a caller's buffer of `size` bytes the way GetWindowText does: cut to
// size - 1 bytes on a character boundary and terminated with a zero. Returns the bytes copied.
int CopyToBuffer(std::string_view text, char* buffer, int size);

}  // namespace owl
