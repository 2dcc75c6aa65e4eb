// The tests that tell ASCII, Shift_JIS, EUC-JP and UTF-8 text apart, and the conversions from
// UTF-8 and EUC-JP to Shift_JIS (code page 932), the code of every path the server handles.
// Each reads its text up to the end of the view or to a zero byte, whichever comes first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace http_text {

bool IsAsciiText(std::string_view text);
// Single bytes below 0x80 and half-width katakana 0xA1-0xDF; lead bytes 0x81-0x9F and 0xE0-0xEF
// followed by a trail byte 0x40-0xFC.
bool IsSjisText(std::string_view text);
// 0x8E with half-width katakana 0xA1-0xDF, or two bytes of 0xA1-0xFE.
bool IsEucJpText(std::string_view text);
// Well-formed one-, two- and three-byte characters only: no over-long form (C0 AE is no '.'), no
// surrogate, no lone continuation byte; a byte of 0xF0 or above never.
bool IsUtf8Text(std::string_view text);

// Decodes UTF-8 into `out`, which holds `capacityBytes` bytes; stops at the end of the text or
// when another character and the terminating zero would not fit. A sequence that IsUtf8Text
// refuses (over-long, a surrogate, four bytes, cut off) becomes U+FFFF: three bytes are skipped
// for a lead of 0xE0-0xEF, two for any other (never read past the end of the text). Returns the
// number of characters plus one.
int Utf8ToUtf16(std::string_view text, char16_t* out, std::size_t capacityBytes);

// UTF-8 through Utf8ToUtf16 to code page 932; a character that has no code there becomes '?'.
// The result must fit a buffer of `capacity` bytes with its zero byte; one that does not is
// refused as a whole (empty), never cut.
std::string Utf8ToSjis(std::string_view text, std::size_t capacity);

// EUC-JP to Shift_JIS by the JIS arithmetic; bytes that form no EUC-JP pair are copied. The
// result is never longer than the text.
std::string EucToSjis(std::string_view text);

}  // namespace http_text
