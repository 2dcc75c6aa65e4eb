// Code page 932 (Shift_JIS as Windows has it): the lead-byte test that every scan of ANSI text
// needs, so that a trail byte (0x40-0xFC, which covers '\\', 'A'-'Z' and 'a'-'z') is never taken
// for a character of its own.
#pragma once

namespace cp932 {

// True for a byte that begins a two-byte character.
inline constexpr bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace cp932
