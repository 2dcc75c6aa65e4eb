// The request path before it is mapped: %XX decoding, the character-code class, the one
// normalisation of "//", "/./" and ".." that every later check and the mapping see, and the name
// checks (device names, names ending in a dot). Paths are Shift_JIS on a Japanese system: a '\\'
// that is the second byte of a character (as in 0x95 0x5C) is never taken for a separator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// The request buffers' size: a path holds at most kUrlCapacity - 1 bytes.
inline constexpr std::size_t kUrlCapacity = 1024;

// True for a request path that can be mapped under a root: it begins with '/'. Any other target
// (after the absolute "http://host" form has been taken off) is refused with 400, so that
// "2/secret" can never name a sibling of the document root.
bool IsOriginFormPath(std::string_view url);

// Replaces every '%' and the one or two hexadecimal digits after it by the byte they give
// (%2F gives '/'; %00 and %0 give nothing); scanning goes on after the byte, so a decoded '%' is
// never decoded again. A '%' without a hexadecimal digit after it stays as it is. The result
// holds at most capacity - 1 bytes. Then every '\\' becomes '/' (not a second byte). Always true.
bool DecodeUrl(std::string& url, std::size_t capacity = kUrlCapacity);

// The character-code class of a URL (the connection's PathCharset): on a Japanese system the sum
// of the codes in which the URL is valid, or one of the classes that stand alone.
inline constexpr int kCharsetInvalid = 0;  // valid in none of the codes
inline constexpr int kCharsetAscii = 1;    // pure ASCII
inline constexpr int kCharsetShiftJis = 2;
inline constexpr int kCharsetUtf8 = 4;
inline constexpr int kCharsetEucJp = 8;
inline constexpr int kCharsetNotJapanese = 64;  // the system is not Japanese: never converted

// kCharsetNotJapanese when the system is not Japanese; kCharsetAscii for pure ASCII; otherwise
// the sum of kCharsetUtf8, kCharsetEucJp and kCharsetShiftJis for the codes in which the URL is
// valid, kCharsetInvalid when it is valid in none.
int DetectCharset(std::string_view url);

// A decoded path in the server's own code, read as the class says: valid UTF-8 only is converted
// from UTF-8, EUC-JP alone or with UTF-8 from EUC-JP; every other class (Shift_JIS among its
// codes, ASCII, a system that is not Japanese) is taken as it stands. Empty when the converted
// path does not fit the request buffers.
std::string ConvertToServerCode(std::string_view url, int charset);

// The normalisation of a request path, the first path check. Every '\\' becomes '/' (not a second
// byte); a path that does not begin with '/' or that holds "..." is refused; "//" and "/./"
// collapse to "/"; each "/name/../" becomes "/", and a ".." with no segment left before it, or
// at the end (it would name the parent of an alias folder), is refused. A final "/." stays
// (HasTrailingDot refuses it). After true the path holds no "//", no "/./" and no ".." segment:
// every check that compares it with a rule, and the mapping, see one spelling, and no mapping
// leaves its folder. At most capacity - 1 bytes are kept.
bool ResolveDotSegments(std::string& url, std::size_t capacity = kUrlCapacity);

// True when a segment of the path ('/' or a single-byte '\\' between segments) names a device:
// con, prn, aux, nul, com1-com9, lpt1-lpt9, clock$, conin$ or conout$ in any letter case, alone
// or with an extension (con.txt) or blanks before it. A name check only: nothing is created.
bool HasDeviceName(std::string_view path);

// True when a segment other than "." ends in '.' ("name./", "a../") or the last character is '.'.
bool HasTrailingDot(std::string_view url);

// Runs of '/' in a file path become one '/', from the third character on (the first two stay).
void CollapseBackslashes(std::string& path);

}  // namespace server
