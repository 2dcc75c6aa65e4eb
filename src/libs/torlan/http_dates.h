// HTTP dates (RFC 1123, GMT, English names whatever the locale) and FTP's MDTM times.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace torlan {

std::string FormatHttpDate(std::time_t t);
// RFC 1123, RFC 850 and asctime forms; 0 when the text is none of them.
std::time_t ParseHttpDate(std::string_view text);
// An MDTM reply's time, "YYYYMMDDHHMMSS" (fractions ignored), in UTC; 0 when unreadable.
std::time_t ParseFtpTime(std::string_view text);

}  // namespace torlan
