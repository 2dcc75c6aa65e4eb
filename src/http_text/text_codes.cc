// Character-code classes and conversions to Shift_JIS. The classes and the two decoders are
// byte arithmetic; the one table-driven step, UTF-16 to code page 932, is the platform's.

#include "http_text/text_codes.h"

#include <vector>

#include "platform/win32/text_cp932.h"

namespace http_text {
namespace {

using Byte = unsigned char;

// The text up to its first zero byte.
std::string_view ToZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

bool InRange(Byte c, Byte first, Byte last) { return c >= first && c <= last; }

Byte At(std::string_view text, std::size_t i) { return static_cast<Byte>(text[i]); }

// The bytes of the well-formed character that begins at text[i]: 1 for ASCII, 2 for C2-DF and
// 3 for E0-EF with their continuation bytes; 0 for anything else. An over-long form (C0 and C1
// leads, E0 with 80-9F) would give ASCII characters such as '.' or '/' a second spelling, a
// surrogate (ED with A0-BF) is no character, and four-byte characters (F0 and above) are not
// taken as UTF-8 at all.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const Byte c = At(text, i);
  if (c < 0x80) return 1;
  auto continuation = [&](std::size_t k, Byte first, Byte last) {
    return i + k < text.size() && InRange(At(text, i + k), first, last);
  };
  if (InRange(c, 0xC2, 0xDF)) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (!InRange(c, 0xE0, 0xEF)) return 0;
  const Byte first = c == 0xE0 ? 0xA0 : 0x80;
  const Byte last = c == 0xED ? 0x9F : 0xBF;
  return continuation(1, first, last) && continuation(2, 0x80, 0xBF) ? 3 : 0;
}

}  // namespace

bool IsAsciiText(std::string_view text) {
  for (char c : ToZero(text)) {
    if (static_cast<Byte>(c) >= 0x80) return false;
  }
  return true;
}

bool IsSjisText(std::string_view text) {
  text = ToZero(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Byte c = At(text, i);
    if (c < 0x80 || InRange(c, 0xA1, 0xDF)) continue;
    if (!InRange(c, 0x81, 0x9F) && !InRange(c, 0xE0, 0xEF)) return false;
    if (++i >= text.size() || !InRange(At(text, i), 0x40, 0xFC)) return false;
  }
  return true;
}

bool IsEucJpText(std::string_view text) {
  text = ToZero(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Byte c = At(text, i);
    if (c < 0x80) continue;
    Byte first, last;
    if (c == 0x8E) {
      first = 0xA1, last = 0xDF;
    } else if (InRange(c, 0xA1, 0xFE)) {
      first = 0xA1, last = 0xFE;
    } else {
      return false;
    }
    if (++i >= text.size() || !InRange(At(text, i), first, last)) return false;
  }
  return true;
}

bool IsUtf8Text(std::string_view text) {
  text = ToZero(text);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

int Utf8ToUtf16(std::string_view text, char16_t* out, std::size_t capacityBytes) {
  text = ToZero(text);
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size() && (n + 2) * 2 <= capacityBytes) {
    const Byte c = At(text, i);
    const std::size_t length = SequenceLength(text, i);
    char32_t u = 0xFFFF;
    if (length == 1) {
      u = c;
    } else if (length == 2) {
      u = ((c & 0x1Fu) << 6) | (At(text, i + 1) & 0x3Fu);
    } else if (length == 3) {
      u = ((c & 0x0Fu) << 12) | ((At(text, i + 1) & 0x3Fu) << 6) | (At(text, i + 2) & 0x3Fu);
    }
    // A bad sequence takes as many bytes as its lead promised (never past the end of the text).
    i += length != 0 ? length : c >= 0xE0 && c < 0xF0 ? 3 : 2;
    out[n++] = static_cast<char16_t>(u);
  }
  if (capacityBytes >= 2) out[n] = 0;
  return static_cast<int>(n + 1);
}

namespace {

void AppendUtf8(std::string& out, char16_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

std::string Utf8ToSjis(std::string_view text, std::size_t capacity) {
  text = ToZero(text);
  // Every UTF-8 byte gives at most one UTF-16 unit, so the whole text fits with its zero.
  std::vector<char16_t> wide(text.size() + 1);
  const int count = Utf8ToUtf16(text, wide.data(), wide.size() * 2) - 1;

  std::string sjis;
  std::string one;
  for (int k = 0; k < count; ++k) {
    const char16_t u = wide[k];
    if (u < 0x80) {
      sjis += static_cast<char>(u);
      continue;
    }
    // The decoder gives no surrogates: every unit is a character of its own.
    one.clear();
    AppendUtf8(one, u);
    // cp932 never turns a character outside ASCII into an ASCII byte (no yen sign as '\\').
    sjis += cp932::Utf8ToCp932(one);
  }
  if (sjis.size() + 1 > capacity) return {};
  return sjis;
}

std::string EucToSjis(std::string_view text) {
  text = ToZero(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Byte c = At(text, i);
    const Byte d = i + 1 < text.size() ? At(text, i + 1) : 0;
    if (c == 0x8E && InRange(d, 0xA1, 0xDF)) {
      out += static_cast<char>(d);  // half-width katakana are single bytes in Shift_JIS
      ++i;
    } else if (InRange(c, 0xA1, 0xFE) && InRange(d, 0xA1, 0xFE)) {
      const unsigned a = c & 0x7F, b = d & 0x7F;
      out += static_cast<char>((a + 1) / 2 + (a <= 0x5E ? 0x70 : 0xB0));
      out += static_cast<char>(a % 2 == 0 ? b + 0x7E : b < 0x60 ? b + 0x1F : b + 0x20);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace http_text
