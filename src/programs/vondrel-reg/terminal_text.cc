// The terminal's character set and the display conversion of stored texts.
#include "terminal_text.h"

#include <cstdlib>

#include "platform/win32/text_cp932.h"
#include "text/ascii.h"

namespace vondrelreg {

// Decides whether stored text must be converted for the terminal, and converts it. The locale
// variables give the terminal's character set; TextForTerminal then tests the bytes with
// IsValidUtf8 and tries CP932 only if that fails. The first non-empty variable decides alone, so
// LC_ALL=C hides a UTF-8 LANG.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lcAll, lcCtype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  const std::string_view locale(name);
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  // Takes the part between '.' and '@': "en_US.UTF-8@euro" gives "UTF-8", compared as "utf8".
  // Without an '@' the count is huge and substr stops at the end.
  for (char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
    if (c != '-') codeset += ascii::Lower(c);
  }
  return codeset == "utf8";
}

bool TerminalIsUtf8() {
  return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned long minimum = 0;
    unsigned long code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, minimum = 0x80, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, minimum = 0x800, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, minimum = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E3 81 82 gives 0x3, 0xC1, then 0x3042.
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string TextForTerminal(std::string_view bytes, bool utf8Terminal) {
  if (!utf8Terminal || IsValidUtf8(bytes)) return std::string(bytes);
  bool exact = false;
  std::string converted = cp932::Cp932ToUtf8(bytes, &exact);
  // An inexact conversion is dropped whole.
  return exact ? converted : std::string(bytes);
}

}  // namespace vondrelreg
