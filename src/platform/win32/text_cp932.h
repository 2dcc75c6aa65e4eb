// Code page 932 (Shift_JIS as Windows has it): the byte tests that every scan of ANSI text needs,
// so that a trail byte (0x40-0xFC, which covers '\\', '|', 'A'-'Z' and 'a'-'z') is never taken for
// a character of its own, and the conversions between CP932, UTF-8 and EUC-JP.
// Linux: iconv with the names "CP932" (never "SHIFT_JIS", which differs in 0x5C, 0x7E and "～")
// and "EUC-JP-MS".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cp932 {

// True for a byte that begins a two-byte character.
inline constexpr bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// True for a byte that may follow a lead byte. Never '/', '.', ':' or a control byte, so a scan
// never hides one of those inside a "character".
inline constexpr bool IsTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Bytes of the character that begins at text[i]: 2 for a lead byte followed by a trail byte,
// otherwise 1 (a lone or cut-off lead byte stands for itself); 0 at or past the end.
std::size_t CharLength(std::string_view text, std::size_t i);

// The character boundary after the character that begins at i (i itself must be a boundary).
inline std::size_t NextBoundary(std::string_view text, std::size_t i) {
  return i + CharLength(text, i);
}

// True when text[i] is the second byte of a two-byte character, reading text from its start.
bool IsTrailByteAt(std::string_view text, std::size_t i);

// The first (last) position at a character boundary, at or after `from`, holding the single-byte
// character c; npos when there is none. `from` must be a boundary.
std::size_t Find(std::string_view text, char c, std::size_t from = 0);
std::size_t FindLast(std::string_view text, char c);

// The longest prefix of at most maxBytes bytes that does not cut a character in two.
std::size_t FitLength(std::string_view text, std::size_t maxBytes);

// Conversions. A character that the target cannot hold, or an invalid input sequence, becomes
// '?', as the code-page conversions of Win32 do; *exact (may be null) tells whether none did.
std::string Utf8ToCp932(std::string_view text, bool* exact = nullptr);
std::string Cp932ToUtf8(std::string_view text, bool* exact = nullptr);
std::string EucJpToCp932(std::string_view text, bool* exact = nullptr);
std::string Cp932ToEucJp(std::string_view text, bool* exact = nullptr);

// The ANSI code page of this process: CP932 when the system is Japanese (win32::JapaneseSystem),
// otherwise text passes through unchanged.
bool AnsiIsCp932();
std::string AnsiFromUtf8(std::string_view text, bool* exact = nullptr);
std::string Utf8FromAnsi(std::string_view text, bool* exact = nullptr);

}  // namespace cp932
