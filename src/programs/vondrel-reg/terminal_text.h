// How vondrel-reg shows a stored text on the terminal. The store keeps every text as the bytes
// that were written (the program's own Japanese texts are CP932, what a user adds is as typed),
// so a CP932 text would show as garbage on a UTF-8 terminal: it is converted for display only.
#pragma once

#include <string>
#include <string_view>

namespace vondrelreg {

// The locale's character set is UTF-8: the first non-empty of LC_ALL, LC_CTYPE and LANG (null
// counts as empty) names "UTF-8" or "utf8" after its '.' (letter case ignored). The locale need
// not be installed.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
// The same for this process's environment.
bool TerminalIsUtf8();

// Well-formed UTF-8: no over-long form, no surrogate, nothing above U+10FFFF, no cut sequence.
bool IsValidUtf8(std::string_view text);

// The text as the terminal shows it: converted from CP932 to UTF-8 when the terminal is UTF-8
// and the bytes are not UTF-8 but are CP932 throughout; otherwise the bytes unchanged.
std::string TextForTerminal(std::string_view bytes, bool utf8Terminal);

}  // namespace vondrelreg
