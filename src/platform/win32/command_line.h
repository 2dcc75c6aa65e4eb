// Splitting a command line into an argument array by the quoting rules Windows programs read
// their arguments with. Children are always started from an array, never through a shell; code
// that holds a command line as one text splits it here first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// Arguments are separated by blanks and tabs. Between double quotes blanks are kept; "" inside
// quotes is one literal quote. 2n backslashes before a quote give n backslashes and the quote
// opens or closes quoting; 2n+1 give n backslashes and a literal quote; other backslashes are
// plain. The first argument (the program) is read more simply, as Windows reads it: up to the
// next blank, or from a quote to the next quote, with every backslash plain. On a system whose
// ANSI code page is 932 the second byte of a two-byte character is never taken for a backslash
// or a quote. An empty or all-blank line gives no arguments.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace win32
